import { useMemo, useState, type ReactNode } from 'react';
import { NoticeView, useNotice } from './notice';
import {
  SETTINGS_SECTION_KEYS,
  SETTINGS_SECTIONS,
  SettingsContext,
  settingsSection,
  useSettingsRegistry,
  type SettingsSectionFrame,
  type SettingsSectionKey,
} from '../shell/settingsSections';
import './settings.css';

type Collapsed = Record<SettingsSectionKey, boolean>;

const allClosed = (): Collapsed =>
  Object.fromEntries(SETTINGS_SECTION_KEYS.map((key) => [key, true])) as Collapsed;

/**
 * The settings tab: thirteen collapsible sections in two columns, every one closed at the start.
 * The sections' states and loads live in their providers, mounted with the tab; an open section
 * builds its body, a closed one holds nothing.
 */
export function SettingsTab({ selectedVelmId }: { selectedVelmId: string | null }) {
  useSettingsRegistry();
  const [collapsed, setCollapsed] = useState<Collapsed>(allClosed);
  const [notice, showNotice] = useNotice();
  const context = useMemo(() => ({ showNotice, selectedVelmId }), [showNotice, selectedVelmId]);
  const toggle = (key: SettingsSectionKey) => setCollapsed((c) => ({ ...c, [key]: !c[key] }));

  const column = (side: 'left' | 'right') => (
    <div className="settings-column">
      {SETTINGS_SECTIONS.filter((s) => s.column === side).map((frame) => (
        <SectionCard key={frame.key} frame={frame} open={!collapsed[frame.key]} onToggle={() => toggle(frame.key)} />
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
  const providers = SETTINGS_SECTIONS.flatMap((frame) => {
    const Provider = settingsSection(frame.key)?.Provider;
    return Provider ? [{ key: frame.key, Provider }] : [];
  });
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

function SectionCard({ frame, open, onToggle }: { frame: SettingsSectionFrame; open: boolean; onToggle: () => void }) {
  const section = settingsSection(frame.key);
  const Title = section?.Title;
  const Body = section?.Body;
  return (
    <section className="glass-card settings-section" data-section={frame.key}>
      <button type="button" className="settings-section-head" aria-expanded={open} onClick={onToggle}>
        <span className="settings-section-title">{Title ? <Title /> : frame.title}</span>
        <span className={`settings-section-mark${open ? ' is-open' : ''}`} aria-hidden="true">
          ▼
        </span>
      </button>
      {open && (
        <div className="settings-section-body">
          {Body ? <Body /> : <p className="text-tertiary">This section is not available in this build.</p>}
        </div>
      )}
    </section>
  );
}
