// One velm of the dashboard's list view.
import type { MouseEvent } from 'react';
import { velmColor } from '../../common/color';
import { getListModelLabel, getListVoiceLabel } from '../../common/velmLabels';
import type { Velm } from '../../shell/generated/commands';
import { AvatarImage } from './CardFront';
import { blockchainName, statusColor, statusLabel } from './helpers';
import { useFeatureApi } from '../../shell/featureApis';

export interface VelmListRowProps {
  velm: Velm;
  onDelete: () => void;
  onReset?: () => void;
  onSelect: () => void;
  getAvatarPath: (velm: Velm) => string;
  dragHandleProps?: Record<string, unknown>;
  toggleSelection: (velmId: string, toggle: boolean, range: boolean) => void;
  isSelected?: boolean;
}

export function VelmListRow({ velm, onDelete, onReset, onSelect, getAvatarPath, dragHandleProps, toggleSelection, isSelected = false }: VelmListRowProps) {
  const color = velmColor(velm.favorite_color);
  const library = useFeatureApi('voice-library');
  const button = (label: string, action: () => void, variant: string) => (
    <button
      type="button"
      className={`glass-button glass-button-${variant} glass-button-sm`}
      onClick={(event: MouseEvent) => {
        event.stopPropagation();
        action();
      }}
    >
      {label}
    </button>
  );
  return (
    <div
      className="velm-list-row glass-card"
      data-velm-id={velm.velm_id}
      style={isSelected ? { border: `3px solid ${color}`, boxShadow: `0 0 20px ${color}60` } : undefined}
      onClick={(event) => toggleSelection(velm.velm_id, event.ctrlKey || event.metaKey, event.shiftKey)}
    >
      <div className="velm-list-avatar" title="Drag to reorder" {...dragHandleProps}>
        <AvatarImage src={getAvatarPath(velm)} name={velm.name} color={color} size={64} />
      </div>
      <div className="velm-list-main">
        <div className="velm-list-name" style={{ color }}>
          {velm.name}
        </div>
        <div className="velm-list-id font-mono text-tertiary">{velm.velm_id}</div>
        <div className="velm-list-details">
          <span>Model: {getListModelLabel(velm.ai_model)}</span>
          {velm.voice_model && <span>Voice: {getListVoiceLabel(velm.voice_model, library)}</span>}
          <span>
            Color: <span className="velm-card-dot" style={{ background: velm.favorite_color }} /> {velm.favorite_color}
          </span>
          {velm.creator && <span>By: {velm.creator}</span>}
        </div>
      </div>
      <div className="velm-list-figures">
        {velm.memory_blocks_count != null && (
          <div>
            <div className="velm-list-figure-label">Blocks</div>
            <div>{velm.memory_blocks_count.toLocaleString()}</div>
          </div>
        )}
        {velm.home_blockchain && (
          <div>
            <div className="velm-list-figure-label">Blockchain</div>
            <div>{blockchainName(velm.home_blockchain)}</div>
          </div>
        )}
        <div>
          <div className="velm-list-figure-label">Status</div>
          <div>
            <span className="velm-card-dot" style={{ background: statusColor(velm.status) }} /> {statusLabel(velm.status)}
          </div>
        </div>
      </div>
      <div className="velm-list-actions">
        {button('Chat', onSelect, 'primary')}
        {onReset && button('Reset', onReset, 'secondary')}
        {button('Delete', onDelete, 'danger')}
      </div>
    </div>
  );
}
