import { useState } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { useChainState } from '../shell/chainState';
import type { Velm } from '../shell/generated/commands';
import { useVelmStore } from '../shell/VelmStore';
import type { BroadcastMintRecord } from './broadcasts';
import { CreateVelmModal } from './AgentScreens';
import { DashboardTab } from './DashboardTab';
import { DeleteVelmDialog } from './DeleteVelmDialog';
import { createVelm, updateVelmConfig, type CreateVelmData } from './velmActions';
import './agents.css';

/** The Dashboard tab: the velm cards with the create dialog and the delete dialog. */
export function DashboardPane() {
  const velms = useVelmStore((s) => s.velms);
  const reload = useVelmStore((s) => s.reload);
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const chainState = useChainState();
  const [createOpen, setCreateOpen] = useState(false);
  // A stored mint the create dialog is opened to finish.
  const [resumeMint, setResumeMint] = useState<BroadcastMintRecord | null>(null);
  const [deleting, setDeleting] = useState<Velm | null>(null);

  return (
    <>
      <DashboardTab
        velms={velms}
        onCreateVelm={() => setCreateOpen(true)}
        onFinishMint={(record) => {
          setResumeMint(record);
          setCreateOpen(true);
        }}
        onEditVelm={() => undefined}
        onDeleteVelm={setDeleting}
        onUpdateVelm={(velmId, changes) => updateVelmConfig(velmId, changes, chainState)}
      />
      <CreateVelmModal
        isOpen={createOpen}
        onClose={() => setCreateOpen(false)}
        resumeMint={resumeMint}
        onCreate={(data) => createVelm(data as CreateVelmData)}
        onReload={reload}
      />
      {deleting && (
        <DeleteVelmDialog
          velm={deleting}
          userId={userId}
          sessionPassword={password}
          onClose={() => setDeleting(null)}
          onReload={reload}
        />
      )}
    </>
  );
}
