// Step 4: the favourite colour and the avatar (uploaded to IPFS, so the pinning key must be set).
import { useId, useState } from 'react';
import { convertFileSrc } from '../../../shell/bridge';
import type { StepProps } from './BasicStep';
import { FieldError } from './FieldError';

export interface AppearanceStepProps extends StepProps {
  onChooseAvatar: () => void;
  /** Whether the pinning service's key is stored (null: not known yet). */
  pinata: boolean | null;
  pinataChecking: boolean;
}

/** The cropped picture itself, through the page's local-file address (nothing when it cannot be read). */
function AvatarPreview({ file }: { file: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === file) return null;
  return <img className="create-avatar-preview" src={convertFileSrc(file)} alt="Cropped avatar" onError={() => setFailed(file)} />;
}

export function AppearanceStep({ form, change, fieldErrors, onChooseAvatar, pinata, pinataChecking }: AppearanceStepProps) {
  const colorLabelId = useId();
  return (
    <div className="create-step">
      <label className="modal-field">
        <span id={colorLabelId}>Favorite Color (for glow effects)</span>
        <span className="create-color">
          <input type="color" value={form.favoriteColor} onChange={(e) => change({ favoriteColor: e.target.value })} />
          <input aria-labelledby={colorLabelId} className="glass-input font-mono" placeholder="#00ff88" value={form.favoriteColor} onChange={(e) => change({ favoriteColor: e.target.value })} />
        </span>
      </label>
      <div className="modal-field">
        Avatar
        <button type="button" className="glass-input create-avatar-button" onClick={onChooseAvatar}>
          {form.avatarFile ? (
            <>
              Avatar Selected
              <AvatarPreview file={form.avatarFile} />
            </>
          ) : (
            <>📁 Upload Avatar Image</>
          )}
        </button>
        {form.avatarFile && (
          <button type="button" className="create-link" onClick={() => change({ avatarFile: undefined })}>
            Remove uploaded file
          </button>
        )}
      </div>
      {pinataChecking ? (
        <div className="create-help">Checking IPFS configuration...</div>
      ) : pinata === false ? (
        <div className="create-pinata is-missing">
          <strong>Pinata IPFS API Key Required</strong>
          <p>Avatar images must be uploaded to IPFS. Please configure your Pinata API key in the Settings tab before creating a Velm.</p>
        </div>
      ) : pinata === true ? (
        <div className="create-pinata">Pinata IPFS configured - avatar will be uploaded to IPFS</div>
      ) : null}
      <FieldError errors={fieldErrors} field="avatar" />
    </div>
  );
}
