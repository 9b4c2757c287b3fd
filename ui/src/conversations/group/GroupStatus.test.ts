import { describe, expect, it } from 'vitest';
import { statusLine } from './GroupStatus';
import { INITIAL_GROUP_STATE, type GroupState, type SpeakerPipeline } from './types';

const pipe = (velmId: string, status: SpeakerPipeline['status']): SpeakerPipeline => ({ velmId, velmName: velmId.toUpperCase(), status, pendingResponse: null, prefetchedAudio: null });
const card = (messageId: string | undefined, status: string) => ({ action_type: 'web_search', timestamp: 1, speakerId: 'b', status, input: {}, result: null, messageId });
const state = (patch: Partial<GroupState>): GroupState => ({ ...INITIAL_GROUP_STATE, ...patch });

describe('statusLine', () => {
  it.each<[string, Partial<GroupState>, ReturnType<typeof statusLine>]>([
    ['hidden when idle', {}, null],
    ['hidden while a loose call runs', { busy: true, toolCalls: [card(undefined, 'in_progress')] }, null],
    ['a loose finished call names its velm', { toolCalls: [card(undefined, 'completed')], stage: { kind: 'generating_tts' } }, { speakerId: 'b', name: null, label: 'generating audio' }],
    ['attached cards do not count', { busy: true, toolCalls: [card('m1', 'in_progress')] }, { speakerId: null, name: null, label: 'processing response' }],
    ['a processing pipeline ends the scan', { active: true, pipelines: [pipe('a', 'processing'), pipe('b', 'ready')] }, { speakerId: null, name: null, label: 'processing response' }],
    ['a ready pipeline', { active: true, pipelines: [pipe('a', 'idle'), pipe('b', 'ready')] }, { speakerId: 'b', name: 'B', label: 'ready' }],
    ['a synthesizing pipeline', { active: true, pipelines: [pipe('c', 'generating_tts')] }, { speakerId: 'c', name: 'C', label: 'generating audio' }],
    ['pipelines count only while active', { pipelines: [pipe('b', 'ready')] }, null],
    ['the stage with its speaker', { stage: { kind: 'processing', speakerId: 'a', speakerName: 'A' } }, { speakerId: 'a', name: 'A', label: 'processing response' }],
    ['busy without a speaker', { busy: true, stage: { kind: 'playing' } }, { speakerId: null, name: null, label: 'processing response' }],
  ])('%s', (_, patch, expected) => {
    expect(statusLine(state(patch))).toEqual(expected);
  });
});
