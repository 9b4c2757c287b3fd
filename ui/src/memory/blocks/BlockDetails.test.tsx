import { ed25519 } from '@noble/curves/ed25519.js';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { registerSkillNames } from '../../agents/skills/skillNames';
import { velm } from '../../test/fixtures';
import { BlockDetails } from './BlockDetails';
import type { MemoryBlock } from '../../shell/generated/commands';

registerSkillNames();

const hex = (b: Uint8Array) => [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
const secret = new Uint8Array(32).fill(3);
const contentHash = 'c0ffee';
const good = { velm_id: 'nova', public_key: hex(ed25519.getPublicKey(secret)), signature: hex(ed25519.sign(new TextEncoder().encode(contentHash), secret)) };

function show(block: MemoryBlock, onCopy = vi.fn()) {
  const view = render(<BlockDetails block={block} content={block.content} velm={velm('nova')} onCopy={onCopy} />);
  return { onCopy, ...view };
}
const open = (name: RegExp) => fireEvent.click(screen.getByRole('button', { name }));

describe('block details pane', () => {
  it('a signed block shows "✓ Verified"; a tampered one does not', () => {
    const tampered = { ...good, velm_id: 'orion', signature: good.signature.replace(/^../, '00') };
    show({ block_number: 3, block_type: 'GAME', content_hash: contentHash, participant_signatures: [good, tampered], content: { a: 1 } });
    open(/Cryptographic Data/);
    expect(document.querySelector('[data-participant="nova"] .verified')?.textContent).toBe('✓ Verified');
    expect(document.querySelector('[data-participant="orion"] .verified')).toBeNull();
    expect(screen.getByText('🎮 Participant Signatures (2):')).toBeTruthy();
  });

  it.each([['N/A'], ['']])('a signature of %j shows N/A without Copy', (signature) => {
    const { onCopy } = show({ block_number: 1, block_hash: 'h1', previous_hash: 'h0', signature, content: { a: 1 } });
    open(/Cryptographic Data/);
    expect(screen.getAllByRole('button', { name: 'Copy' })).toHaveLength(2);
    expect(screen.getByText('N/A')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Copy' })[0]);
    expect(onCopy).toHaveBeenCalledWith('h1');
  });

  it('token counts with a cost for a priced model, without one otherwise', () => {
    const { unmount } = show({ block_number: 1, model_used: 'gpt-4o', input_tokens: 1000, output_tokens: 500, total_tokens: 1500, content: { a: 1 } });
    open(/Token Usage/);
    expect(document.body.textContent).toContain('Estimated Cost (USD): $0.00750000');
    expect(document.body.textContent).toContain('Estimated Cost (BCH): 0.00002143 BCH');
    unmount();
    show({ block_number: 2, model_used: 'gpt-4o', input_tokens: 10, content: { a: 1 } });
    open(/Token Usage/);
    expect(document.body.textContent).toContain('Input Tokens: 10');
    expect(document.body.textContent).toContain('Model Used: gpt-4o');
    expect(document.body.textContent).not.toContain('Estimated Cost');
  });

  it('relationship updates name the shown velm, others by id alone', () => {
    show({
      block_number: 1,
      relationship_updates: {
        nova: { messages_sent_delta: 2, trust_updates: { honesty: 0.5, warmth: -1 } },
        'x1234567890': { failed_collaborations_delta: 1 },
      },
      content: { a: 1 },
    });
    open(/Relationship Progression/);
    expect(document.body.textContent).toContain('👤 Nova (nova...)');
    expect(document.body.textContent).toContain('👤 x1234567890✗ Failed: +1');
    expect(document.body.textContent).toContain('honesty: +0.5');
    expect(document.body.textContent).toContain('✗ Failed: +1');
  });

  it('summary cards: the overall score and skill groups; another block closes the first cards', () => {
    const content = {
      summary: 's',
      self_evaluation: { metrics: { a: 80, b: 60, c: 'x' } },
      skill_detections: [{ skill_id: 'learning_from_failure', xp_amount: 5 }, { skill_id: 'learning_from_failure', xp_amount: 10 }],
    };
    const block: MemoryBlock = { block_number: 9, block_type: 'SUMMARY', content };
    const { rerender } = show(block);
    open(/Self Evaluation/);
    expect(document.body.textContent).toContain('Overall Score 46.7');
    open(/Skills Progression \(\+15 XP\)/);
    expect(document.body.textContent).toContain('Learning from Failure +15 XP');
    open(/Cryptographic Data/);
    rerender(<BlockDetails block={{ ...block, block_number: 10 }} content={content} velm={velm('nova')} onCopy={() => undefined} />);
    expect(screen.getByRole('button', { name: /Cryptographic Data/ }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: /Skills Progression/ }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: /Self Evaluation/ }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: /Block Content/ }).getAttribute('aria-expanded')).toBe('true');
  });
});
