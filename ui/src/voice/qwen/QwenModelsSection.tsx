// "📥 Download Qwen Voice Models": the model size, the downloaded models and, per model, its
// download (with the progress box while one is followed) or its deletion. Failures go to the
// voice panel's banner through setError. Drawn only once the backend has reported its status.
import { useState } from 'react';
import { SelectList } from '../../common/SelectList';
import { formatBytes, speedAndEta } from './qwenFormat';
import { QWEN_MODELS, useQwenModels, type DownloadFigures } from './useQwenModels';
import './qwen.css';

const SIZES = [
  { value: '1.7B', label: '1.7B (Best Quality)' },
  { value: '0.6B', label: '0.6B (Faster)' },
];

export function ProgressBox({ model, figures }: { model: string; figures: DownloadFigures }) {
  const sized = figures.bytesTotal > 0;
  const right = speedAndEta(figures.speed, figures.eta);
  return (
    <div className="qwen-progress" role="status" data-testid="qwen-progress">
      <div className="qwen-line">
        <span>Downloading {model}</span>
        <span>{figures.filesTotal > 0 ? `${figures.filesDone}/${figures.filesTotal} files` : 'Preparing...'}</span>
      </div>
      <div className={`qwen-bar${sized ? '' : ' is-pulsing'}`}>
        <span style={{ width: sized ? `${figures.percentage}%` : '100%' }} />
      </div>
      <div className="qwen-line qwen-figures">
        <span>
          {sized
            ? `${figures.percentage.toFixed(1)}% • ${formatBytes(figures.bytesDone)} / ${formatBytes(figures.bytesTotal)}`
            : 'Calculating size...'}
        </span>
        <span>{right}</span>
      </div>
      {figures.currentFile !== '' && (
        <div className="qwen-file" title={figures.currentFile}>
          📄 {figures.currentFile}
        </div>
      )}
    </div>
  );
}

export function QwenModelsSection({ setError }: { setError(text: string | null): void }) {
  const q = useQwenModels(setError);
  const [expanded, setExpanded] = useState(false);
  if (!q.status) return null;
  const downloaded = q.status.models_downloaded;
  return (
    <div className="qwen-section" data-testid="qwen-section">
      <button type="button" className="qwen-head" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
        <span>
          <span className="qwen-title">📥 Download Qwen Voice Models</span>
          <span className="qwen-hint">Download AI models to enable voice design, cloning, and presets</span>
        </span>
        <span className={`qwen-arrow${expanded ? ' is-open' : ''}`}>▼</span>
      </button>
      {expanded && (
        <div className="qwen-body">
          <div className="qwen-line">
            <span>
              <span className="qwen-label">Model Size</span>
              <span className="qwen-hint">Larger = better quality, Smaller = faster</span>
            </span>
            <SelectList value={q.size} options={SIZES} disabled={q.sizeBusy} onChange={(v) => void q.chooseSize(v)} />
          </div>
          <div className="qwen-chips">
            {downloaded.length > 0 ? (
              downloaded.map((name) => (
                <span key={name} className="qwen-chip">
                  ✓ {name}
                </span>
              ))
            ) : (
              <span className="qwen-hint">No models downloaded yet</span>
            )}
          </div>
          {q.downloading !== null ? (
            <ProgressBox model={q.downloading} figures={q.figures} />
          ) : (
            <div className="qwen-grid">
              {QWEN_MODELS.map(([name, label]) => {
                const have = downloaded.includes(name);
                return (
                  <div key={name} className="qwen-model">
                    <button
                      type="button"
                      className="qwen-button"
                      disabled={have}
                      onClick={() => void q.download(name)}
                    >
                      {have ? `✓ ${name}` : `⬇️ ${name}`} ({label})
                    </button>
                    {have && (
                      <button type="button" className="qwen-delete" title={`Delete ${name}`} onClick={() => void q.remove(name)}>
                        🗑️
                      </button>
                    )}
                  </div>
                );
              })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
