// What other features may ask of the owner's wallet for a signed text (useFeatureApi or
// featureApi('wallet-messages')): the first open session, pairing a new one, signing a message,
// and the QR code of a pairing URI. It works outside the signed-in frame too (the sign-in
// screen's restores); the sign client and the QR encoder load when first used (walletConnectService, qr).
import { registerFeatureApi } from '../shell/featureApis';
import { qrMatrix, type QrMatrix } from './qr';
import { connect, getSession, signMessage } from './walletConnectService';

export interface WalletMessageSession {
  topic: string;
  address: string;
}

export interface WalletMessagesApi {
  getSession(): WalletMessageSession | null;
  connect(onUri: (uri: string) => void): Promise<WalletMessageSession>;
  signMessage(message: string, userPrompt: string, topic?: string): Promise<string>;
  qrMatrix(text: string): Promise<QrMatrix>;
}

declare module '../shell/featureApis' {
  interface FeatureApis {
    'wallet-messages': WalletMessagesApi;
  }
}

export const walletMessages: WalletMessagesApi = { getSession, connect, signMessage, qrMatrix };

registerFeatureApi('wallet-messages', walletMessages);
