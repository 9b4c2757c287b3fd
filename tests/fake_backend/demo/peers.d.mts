// The types of peers.mjs, for the interface's type check of the demo's samples.
import type { DemoPeer } from './samples';

export declare const DEMO_PEERS: DemoPeer[];
export declare const DEMO_OWN_TALK: { opening: string; turns: string[] };
