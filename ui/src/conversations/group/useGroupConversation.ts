// The group conversation for the screen: one GroupConversation for the view's life, fed with the
// latest participants, credentials and speech player, and the "tool-call-event" listener.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { AudioApi } from '../../shell/audio';
import { callCommand } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { useShellEvent } from '../../shell/useShellEvent';
import { useLatest } from '../chat/useLatest';
import { GroupConversation } from './conversation';
import { isUnreadablePayload } from '../../shell/events';
import { useMissedEvents } from '../../shell/missedEvents';

export const TOOL_CALL_EVENT = 'tool-call-event';

export interface GroupInputs {
  selectedVelms: Velm[];
  allVelms: Velm[];
  userId: string | null;
  password: string | null;
  audio: AudioApi;
}

export function useGroupConversation(inputs: GroupInputs) {
  const latest = useLatest(inputs);
  const ref = useRef<GroupConversation | null>(null);
  if (ref.current === null) {
    ref.current = new GroupConversation({
      call: callCommand,
      speech: () => latest.current.audio,
      credentials: () => ({ userId: latest.current.userId, password: latest.current.password }),
      velms: () => ({ selected: latest.current.selectedVelms, all: latest.current.allVelms }),
    });
  }
  const conversation = ref.current;
  const state = useSyncExternalStore(conversation.subscribe, conversation.getState);

  useShellEvent(TOOL_CALL_EVENT, (payload) => {
    if (!isUnreadablePayload(payload)) conversation.toolEvent(payload);
  });
  // Events missed while the conversation is at work may have been its tool events.
  useMissedEvents(state.active || state.busy, [TOOL_CALL_EVENT], conversation.missedEvents);
  useEffect(() => () => conversation.dispose(), [conversation]);

  return { conversation, state };
}
