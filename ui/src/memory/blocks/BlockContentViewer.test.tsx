import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BlockContentViewer } from './BlockContentViewer';
import { gameDuration } from './content/GameView';
import { voiceLabel } from '../../common/voiceLabel';

function shown(type: string, content: unknown): string {
  const { container, unmount } = render(<BlockContentViewer blockType={type} content={content} />);
  const text = container.textContent ?? '';
  unmount();
  return text;
}

describe('block content renderer', () => {
  it.each([
    ['MESSAGE', {}, '⚠️ No Content Available'],
    ['GAME', null, '⚠️ No Content Available'],
    ['MESSAGE', { ciphertext: 'x', nonce: 'y', message: 'hidden' }, '🔒 Content Still Encrypted'],
    ['THOUGHT', { error: 'bad key' }, '❌ Decryption Errorbad key'],
    ['MESSAGE', { user_message: 'Hi', velm_response: 'Hello', message_type: 'human_to_velm', conversation_id: 'c1' },
      'UserHiVelmHelloType: human_to_velm | Conversation: c1'],
    ['MESSAGE', { message: 'Ping' }, 'MessagePing'],
    ['THOUGHT', { thought: 'hmm', confidence: 0 }, '💭 Internal Thoughthmm'],
    ['THOUGHT', { internal_monologue: 'hmm', confidence: 0.75, reasoning_chain: ['a', 'b'] }, '💭 Internal ThoughtConfidence: 75%hmmReasoning Chain:ab'],
    ['ACTION', 'oops', '⚠️ Invalid ACTION BlockContent is not an object: "oops"'],
    ['ACTION', { action_type: 'web_search', result: { query: 'x', results: [] } },
      '⚡ Action: web_searchSearch query: "x"📊 ResultSearch completed but no results were returned.'],
    ['ACTION', { type: 'send_bch', cost: 0.5, result: { success: false, error: 'no funds' } },
      '⚡ Action: send_bchAction executedEstimated cost: $0.5❌ Errorno funds'],
    ['ACTION', { action: 'Looked it up', observation: 'done' }, '⚡ Action: UnknownLooked it up📊 Resultdone'],
    ['OBSERVATION', { source: 'web', data: 'sunny', reliability_score: 0.9, related_action_block: 4 },
      '👁️ Observation from webReliability: 90%sunnyRelated to Action Block #4'],
    ['DECISION', { decision: 'switch', from_value: 'a', to_value: 'b', impact_assessment: 'high' },
      '⚖️ Decision: switchChanged from a to bImpact: High'],
    ['SUMMARY', { summary_text: 'S', summarized_blocks: [12, 4, 9], summary_type: 'session_end_auto' }, 'Covers: Blocks #4-12Block Count: 3'],
    ['SUMMARY', { summary: 'S', summarized_blocks: [7] }, 'Covers: Block #7'],
    ['GAME', { game_type: 'chess', result: '0-1', white_player: { id: 'ada', type: 'human' }, black_player: { id: 'nova', type: 'velm' },
      termination: 'checkmate', duration_seconds: 3725 }, 'nova wins by checkmate'],
    ['LEARNING', { learning_type: 'insight', insight: 'patience', confidence: 85 }, '💡 INSIGHT LEARNED85% confidencepatience'],
    ['LEARNING', { learning_type: 'threat', threat_type: 'phishing', severity: 'high', source_block: 3, source_category: 'web' },
      '⚠️ THREAT LEARNEDphishing⚠️ Severity: high Type: phishingSource: Block #3 • Category: web'],
    ['MEMORY_ANCHOR', { a: 1 }, '{\n  "a": 1\n}'],
    ['SOMETHING_NEW', { b: [1] }, '{\n  "b": [\n    1\n  ]\n}'],
  ])('%s %j', (type, content, text) => {
    expect(shown(type, content)).toContain(text);
  });

  it('a summary type keeps its second underscore', () => {
    expect(shown('SUMMARY', { summary: 's', summary_type: 'session_end_auto' })).toContain('Session end_auto');
  });

  it('genesis: the minting badge, tools, voice and chain', () => {
    const pending = shown('GENESIS', { velm_name: 'Nova', nft_category_id: 'pending_minting', home_blockchain: 'bitcoin_cash', voice_model: 'elevenlabs:rachel' });
    expect(pending).not.toContain('NFT Minted');
    expect(pending).toContain('Category: pending_minting');
    expect(pending).toContain('Bitcoin Cash');
    expect(pending).toContain('Voice: ElevenLabs: Rachel');
    expect(pending).toContain('Tools (17 available)');
    expect(shown('GENESIS', { nft_category_id: 'abc' })).toContain('NFT Minted');
    expect(shown('GENESIS', { ai_model: 'gpt-4o' })).toContain('Unnamed VelmConfigurationAI Provider: UnknownAI Model: GPT-4o');
  });

  it.each([
    [3725, '1h 2m 5s'],
    [125, '2m 5s'],
    [59, '59s'],
  ])('a game of %d seconds lasts %s', (s, text) => expect(gameDuration(s)).toBe(text));

  it.each([
    ['', 'Not set'],
    ['openai:alloy', 'OpenAI: Alloy'],
    ['kokoro:af', 'Kokoro: Af'],
    ['nova', 'Nova'],
  ])('genesis voice %s', (v, text) => expect(voiceLabel(v)).toBe(text));

  it('links only http and https search results; a local path stays text', () => {
    const { container } = render(
      <BlockContentViewer
        blockType="ACTION"
        content={{ result: { query: 'q', results: [{ title: 'A', url: 'https://a.example/' }, { title: 'B', url: 'file:///etc/passwd' }, 7] } }}
      />,
    );
    const links = [...container.querySelectorAll('a')];
    expect(links.map((a) => [a.getAttribute('href'), a.getAttribute('rel'), a.getAttribute('target')])).toEqual([
      ['https://a.example/', 'noopener noreferrer', '_blank'],
    ]);
    expect(container.textContent).toContain('file:///etc/passwd');
    expect(container.textContent).toContain('Invalid result item: 7');
  });

  it('content that cannot be drawn shows the rendering error and the raw content', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const hostile = { learning_type: 'fact', get fact(): string { throw new Error('boom'); }, toJSON: () => ({ raw: true }) };
    const text = shown('LEARNING', hostile);
    expect(text).toContain('❌ Rendering Error');
    expect(text).toContain('Failed to render block content: boom');
    expect(console.error).toHaveBeenCalledWith('BlockContentViewer rendering error:', expect.any(Error));
    vi.restoreAllMocks();
  });
});
