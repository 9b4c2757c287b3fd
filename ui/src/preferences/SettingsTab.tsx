import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { NoticeView, useNotice } from '../common/notice';
import { SettingsContext, settingsSections, useSettingsRegistry, type SettingsSection } from '../shell/settingsSections';
import './settings.css';

/**
 * The settings tab: the features' sections, collapsible, in two columns, every one closed at the start.
 * The sections' states and loads live in their providers, mounted with the tab; an open section
 * builds its body, a closed one holds nothing.
 */
export function SettingsTab({ selectedVelmId }: { selectedVelmId: string | null }) {
  useSettingsRegistry();
  // The keys of the open sections: every section is closed at the start.
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());
  const [notice, showNotice] = useNotice();
  const context = useMemo(() => ({ showNotice, selectedVelmId }), [showNotice, selectedVelmId]);
  const toggle = (key: string) =>
    setOpened((o) => {
      const next = new Set(o);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  const column = (side: 'left' | 'right') => (
    <div className="settings-column">
      {settingsSections(side).map((section) => (
        <SectionCard key={section.key} section={section} open={opened.has(section.key)} onToggle={() => toggle(section.key)} />
      ))}
    </div>
  );
  const page = (
    <div className="settings-tab" data-screen-part="SettingsTab">
      <div className="settings-content">
        <h1 className="settings-heading">Settings</h1>
        <p className="text-secondary settings-lead">Configure API keys and global preferences</p>
        <div className="settings-grid">
          {column('left')}
          {column('right')}
        </div>
      </div>
      <NoticeView notice={notice} />
    </div>
  );
  const providers = [...settingsSections('left'), ...settingsSections('right')].flatMap(({ key, Provider }) =>
    Provider ? [{ key, Provider }] : [],
  );
  return (
    <SettingsContext.Provider value={context}>
      {providers.reduceRight<ReactNode>(
        (inner, { key, Provider }) => (
          <Provider key={key}>{inner}</Provider>
        ),
        page,
      )}
    </SettingsContext.Provider>
  );
}

function SectionCard({ section, open, onToggle }: { section: SettingsSection; open: boolean; onToggle: () => void }) {
  const { Title, Body } = section;
  // A section opened is scrolled into the page's view, as little as it takes (from its head when
  // it is taller than the window): one opened near the page's foot is not left below it.
  const box = useRef<HTMLElement>(null);
  const wasOpen = useRef(open);
  useEffect(() => {
    const opened = open && !wasOpen.current;
    wasOpen.current = open;
    if (!opened) return;
    const frame = requestAnimationFrame(() => {
      const el = box.current;
      if (!el) return;
      el.scrollIntoView?.({ block: el.getBoundingClientRect().height > window.innerHeight ? 'start' : 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, [open]);
  return (
    <section className="glass-card settings-section" data-section={section.key} ref={box}>
      <button type="button" className="settings-section-head" aria-expanded={open} onClick={onToggle}>
        <span className="settings-section-title">{Title ? <Title /> : section.title}</span>
        <span className={`settings-section-mark${open ? ' is-open' : ''}`} aria-hidden="true">
          ▼
        </span>
      </button>
      {open && (
        <div className="settings-section-body">
          <Body />
        </div>
      )}
    </section>
  );
}
