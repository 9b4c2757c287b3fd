import { useState } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { errorText, shellOpen } from '../shell/bridge';
import { RELEASES_PAGE_URL } from '../shell/settings';
import type { BackendMissingScreenProps, DataMigrationScreenProps } from '../shell/slotProps';
import './accounts.css';

function Backdrop({ danger = false }: { danger?: boolean }) {
  return (
    <>
      <div className={`backdrop-circle backdrop-circle-first${danger ? ' is-danger' : ''}`} aria-hidden="true" />
      <div className="backdrop-circle backdrop-circle-second" aria-hidden="true" />
    </>
  );
}

/** Offers to move the accounts of an earlier installation into the current data folder. */
export function DataMigrationScreen({ dataDir, users, migrating, onMigrate, onSkip }: DataMigrationScreenProps) {
  return (
    <div className="full-screen centered backdrop" data-screen="DataMigrationScreen">
      <Backdrop />
      <GlassCard variant="elevated" className="account-card">
        <h1 className="brand-heading font-display">VELMS</h1>
        <h2 className="account-subheading">Data Migration Required</h2>
        <p>
          We found existing account data from a previous installation that needs to be migrated to the new data
          directory.
        </p>
        <div className="info-box">
          <p className="info-box-title">Accounts found:</p>
          <ul>
            {users.map((user) => (
              <li key={user}>{user}</li>
            ))}
          </ul>
        </div>
        <p className="text-tertiary small font-mono">From: {dataDir}</p>
        <div className="account-actions">
          <GlassButton disabled={migrating} onClick={onMigrate}>
            {migrating ? 'Migrating...' : 'Migrate My Data'}
          </GlassButton>
          <GlassButton variant="ghost" disabled={migrating} onClick={onSkip}>
            Skip (start fresh)
          </GlassButton>
        </div>
      </GlassCard>
    </div>
  );
}

/** The only screen of a program that came without its backend: an AppImage, or a build with neither form of it. */
export function BackendMissingScreen({ lookedFor = null }: Partial<BackendMissingScreenProps>) {
  // What the click did: the opener starts the browser without knowing whether a window appears,
  // so the address is shown to copy either way, with what became of the copy.
  const [download, setDownload] = useState<{ opened: boolean; copied: boolean | null } | null>(null);
  const copy = async (): Promise<boolean> => {
    try {
      await navigator.clipboard.writeText(RELEASES_PAGE_URL);
      return true;
    } catch (copyError) {
      console.error('Failed to copy the releases page address:', errorText(copyError));
      return false;
    }
  };
  const open = async () => {
    try {
      await shellOpen(RELEASES_PAGE_URL);
      setDownload({ opened: true, copied: null });
    } catch (error) {
      console.error('Failed to open the releases page:', errorText(error));
      setDownload({ opened: false, copied: await copy() });
    }
  };
  return (
    <div className="full-screen centered backdrop" data-screen="BackendMissingScreen">
      <Backdrop danger />
      <GlassCard variant="elevated" className="account-card">
        <h1 className="brand-heading font-display">VELMS</h1>
        <h2 className="account-subheading text-accent-danger">Backend Not Included</h2>
        {lookedFor ? (
          <>
            <p>No AI backend was found: Velms needs its companion backend to run, and this build has none.</p>
            <div className="info-box" data-field="backend-places">
              <p className="info-box-title">Looked for:</p>
              <ul>
                {lookedFor.map((place) => (
                  <li key={place} className="font-mono small">
                    {place}
                  </li>
                ))}
              </ul>
            </div>
            <p>
              To try every screen without it, start the demo: <code className="command-line">./scripts/run --demo</code>. Or download the{' '}
              <em className="text-accent-primary">full ZIP distribution</em>, which includes all required components.
            </p>
          </>
        ) : (
          <>
            <p>The AppImage build does not include the AI backend required to run Velms.</p>
            <p>
              Please download the <em className="text-accent-primary">full ZIP distribution</em> from the Velms website,
              which includes all required components (AI backend, models, etc).
            </p>
          </>
        )}
        <GlassButton size="lg" className="full-width" onClick={() => void open()}>
          Download Full Version
        </GlassButton>
        {download === null ? (
          <p className="text-tertiary small font-mono">{RELEASES_PAGE_URL.replace(/^[a-z]+:\/\//i, '')}</p>
        ) : (
          <div className="download-where" role="status" data-field="download-where">
            <p className="small">
              {download.opened
                ? 'The download page was handed to your browser. If no browser window opened, get the full version at this address:'
                : 'No browser could be opened. Get the full version at this address:'}
            </p>
            <div className="download-where-row">
              <input className="glass-input download-where-address" readOnly value={RELEASES_PAGE_URL} aria-label="Download address" onFocus={(e) => e.currentTarget.select()} />
              <GlassButton size="sm" variant="secondary" onClick={() => void copy().then((copied) => setDownload((d) => d && { ...d, copied }))}>
                Copy
              </GlassButton>
            </div>
            {download.copied === true && <p className="small text-accent-primary">The address is copied.</p>}
            {download.copied === false && <p className="small text-tertiary">It could not be copied: select it and copy it yourself.</p>}
          </div>
        )}
      </GlassCard>
    </div>
  );
}
