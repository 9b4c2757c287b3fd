// A turn with attachments: pictures described first (one description a second), documents sent
// inside the message; a binary file refuses the turn.
import { command } from '../../shell/commands';
import type { ChatResponse, Velm } from '../../shell/generated/commands';
import { ANALYZE_INTERVAL_MS, BINARY_REFUSAL, guidingWords, messageWithDocuments } from '../attachments';
import type { UploadedFile } from '../ChatStore';

/** What an attachment turn needs of the chat's turn. */
export interface TurnSteps {
  setError(text: string): void;
  setProcessingKind(kind: 'document'): void;
  releaseTurn(): void;
  sendToVelm(text: string, target: Velm, user: string, pass: string): Promise<ChatResponse>;
  handleTurnResult(result: ChatResponse, text: string, target: Velm, user: string, pass: string, streamed: boolean, prefix?: string): Promise<void>;
  handleReply(result: ChatResponse, target: Velm, user: string, pass: string): Promise<void>;
  failTurn(error: unknown, text: string, streamed: boolean): void;
}

export async function sendWithAttachments(turn: TurnSteps, text: string, files: UploadedFile[], target: Velm, user: string, pass: string) {
  if (files.some((f) => f.type === 'binary')) {
    turn.setError(BINARY_REFUSAL);
    turn.releaseTurn();
    return;
  }
  const images = files.filter((f) => f.type === 'image');
  const hasDocuments = files.some((f) => f.type === 'text' || f.type === 'pdf');
  if (images.length > 0 || files.some((f) => f.type === 'pdf')) turn.setProcessingKind('document');
  const streamed = hasDocuments && target.tts_enabled === true;
  try {
    let descriptions = '';
    let lastCall = 0;
    for (let i = 0; i < images.length; i++) {
      // The shell takes one description a second: wait out the rest of it between images.
      const wait = lastCall + ANALYZE_INTERVAL_MS + 50 - Date.now();
      if (i > 0 && wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      lastCall = Date.now();
      const data = images[i].data;
      const reply = await command('analyze_image', {
        userId: user,
        velmId: target.velm_id,
        imageBase64: data.slice(data.indexOf(',') + 1),
        userMessage: guidingWords(text, i + 1, images.length),
        password: pass,
      });
      if (!reply.success || !reply.description) throw new Error(reply.error || `Failed to analyze image ${i + 1}`);
      descriptions += images.length === 1 ? reply.description : `\n\n**Image ${i + 1}:**\n${reply.description}`;
    }
    if (hasDocuments) {
      const result = await turn.sendToVelm(messageWithDocuments(text, files), target, user, pass);
      await turn.handleTurnResult(result, text, target, user, pass, streamed, descriptions.trim());
      return;
    }
    if (descriptions) {
      await turn.handleReply({ success: true, response: descriptions.trim(), velm_name: target.name }, target, user, pass);
      return;
    }
    turn.releaseTurn();
  } catch (error) {
    turn.failTurn(error, text, streamed);
  }
}
