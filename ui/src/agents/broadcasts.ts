// The mints and transfers the wallet broadcast but that are not finalized yet, as the wallet
// feature keeps them (featureApi('unfinished-broadcasts')).
import { resolveFeatureApi, type FeatureApis } from '../shell/featureApis';

type Api = FeatureApis['unfinished-broadcasts'];
export type BroadcastRecord = Parameters<Api['record']>[0];
export type BroadcastMintRecord = Extract<BroadcastRecord, { kind: 'mint' }>;
export type BroadcastTransferRecord = Extract<BroadcastRecord, { kind: 'transfer' }>;

/** The wallet's keeper of the records (registered with the features). */
export const unfinishedBroadcasts = (): Api => resolveFeatureApi('unfinished-broadcasts');
