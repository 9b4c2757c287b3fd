import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { registerSkillNames } from '../../agents/skills/skillNames';

registerSkillNames();
import { panelRows } from './SystemStatePanel';
import { SystemStateSectionView } from './SystemStateSectionView';
import { useGroupState } from './useGroupState';
import type { SectionSelection } from './contextTypes';

function show(type: string, data: unknown, title = type, icon = '•') {
  const selection: SectionSelection = { type, data, title, icon };
  return render(<SystemStateSectionView selection={selection} userId="ada" />);
}
const text = () => document.body.textContent ?? '';
const click = (name: RegExp | string) => fireEvent.click(screen.getByRole('button', { name }));

describe('System State section views', () => {
  it('owner info: secret facts under Private, facts without sensitivity nowhere, counts from the totals', () => {
    show('owner_info', {
      total_fields: 9,
      private_fields: 2,
      secret_fields: 1,
      public_fields: 4,
      fields: [
        { category: 'people', key: 'sister_name', value: 'Eve', sensitivity: 'secret' },
        { category: 'hobbies', key: 'sport', value: 'chess', sensitivity: 'private' },
        { category: 'standard', key: 'city', value: 'Graz', sensitivity: 'public' },
        { category: 'standard', key: 'nickname', value: 'Ace' },
      ],
    });
    expect(screen.getByRole('button', { name: /Private 3 fields/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: /Public 4 fields/ })).toBeTruthy();
    click(/Private/);
    // An unknown category counts as "Other"; the known ones come first, in table order.
    const heads = screen.getAllByRole('button').map((b) => b.textContent);
    expect(heads).toEqual(['🔒 Private 3 fields▼', '👥 People (1)▶', '✨ Other (1)▶', '🌐 Public 4 fields▶']);
    click(/People/);
    expect(screen.getByText('Sister Name')).toBeTruthy();
    expect(screen.getByText('Eve').className).toContain('tone-yellow');
    click(/Public/);
    click(/Basic Info/);
    expect(screen.getByText('Graz').className).not.toContain('tone-yellow');
    expect(text()).not.toContain('Ace');
  });

  it('owner info: empty states', () => {
    const { unmount } = show('owner_info', { total_fields: 0 });
    expect(text()).toContain('No owner info recorded yet.');
    unmount();
    show('owner_info', { total_fields: 1, public_fields: 1, top_fields: [{ key: 'a', value: 'b', sensitivity: 'private' }] });
    click(/Public/);
    expect(text()).toContain('No public fields stored yet');
    click(/Private/);
    expect(screen.getByRole('button', { name: /Other \(1\)/ })).toBeTruthy();
  });

  it('profile: fields of unknown categories are not shown; missing counts as custom', () => {
    show('velm_profile', {
      total_fields: 3,
      fields: [{ category: 'traits', key: 'humour', value: 'dry' }, { category: 'secrets', key: 'x', value: 'y' }, { key: 'motto', value: 'go' }],
    });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['🎭 Traits (1)▶', '📁 Custom (1)▶']);
  });

  it('identity: configuration, the NFT block and tools', () => {
    show('genesis', {
      name: 'Nova', genesis_prompt: 'Be kind', velm_id: 'v1', ai_model: 'gpt-4o', voice_model: 'elevenlabs:rachel:2',
      nft_category_id: 'cat1', available_tools: ['recall_similar', 'store_knowledge'],
    });
    for (const t of ['Sovereign AI Entity', 'Be kind', 'Unknown', 'ElevenLabs: Rachel', 'NFT Minted', '● Bitcoin Cash',
      'Tools (2 available)', 'recall similar']) {
      expect(text()).toContain(t);
    }
    expect(text()).not.toContain('Mint TX');
  });

  it('relationships: label, status, trust colours', () => {
    show('relationships', {
      count: 3,
      top_relationships: [
        { entity_id: 'a1b2c3d4', name: 'Nova', status: 'friend', trust_level: 0.85, interaction_count: 4 },
        { entity_id: 'ada', name: 'Ada', trust_level: 85 },
        { entity_id: 'sam', trust_level: 0.3 },
      ],
    });
    expect(text()).toContain('💚Nova (a1b2c3d4)Friend');
    expect(text()).toContain('👑Ada(owner)');
    expect(text()).toContain('👤sam(human)');
    const percents = [...document.querySelectorAll('.relationship-figures span span')].map((e) => [e.textContent, e.className]);
    expect(percents).toEqual([['85%', 'tone-green'], ['85%', 'tone-green'], ['30%', 'tone-yellow']]);
  });

  it('skills: totals, folded summary and open rows', () => {
    show('skills', {
      totals: { total_xp: 70 },
      categories: {
        ai: {
          category_id: 'ai_reasoning', category_name: 'AI Reasoning', total_xp: 70,
          skills: [
            { skill_id: 'learning_from_failure', xp: 10, level: 1, tier: 'planet', unlocked: true, tool_unlock: 'recall' },
            { id: 'b_skill', xp: 20, unlocked: true }, { id: 'c_skill', xp: 30 }, { id: 'd_skill', xp: 10 }, { id: 'e', xp: 0 },
          ],
        },
      },
    });
    expect(text()).toContain('Total XP: 70 Unlocked: 0 Categories: 0');
    expect(text()).toContain('🧠AI Reasoning(5 skills)70 XP▶');
    expect(text()).toContain('Learning from Failure: 10, B Skill: 20, C Skill: 30 +1 more');
    click(/AI Reasoning/);
    expect(text()).not.toContain('+1 more');
    const rows = document.querySelectorAll('.skill-row');
    expect(rows).toHaveLength(5);
    expect(rows[0].textContent).toBe('🪐Learning from Failure🔧Lv 1 · 10 XP');
    expect(rows[0].querySelector('[title]')!.getAttribute('title')).toBe('Unlocks: recall');
    expect(rows[2].className).toContain('locked');
    expect(rows[2].textContent).toContain('🔒');
  });

  it('a preview without skills or relationships renders its sections', () => {
    const rows = panelRows({}, undefined);
    const skills = rows.find((r) => r.type === 'skills')!;
    const rels = rows.find((r) => r.type === 'relationships')!;
    const { unmount } = show('skills', skills.data);
    expect(text()).toContain('No skills recorded yet.');
    unmount();
    show('relationships', rels.data);
    expect(text()).toContain('No relationships yet.');
  });

  it('financial: balance and transactions', () => {
    show('wallet', { p2sh_address: 'p2sh1', balance_sats: 150000000, recent_transactions: [{ type: 'received', amount_sats: 5000 }, { type: 'sent', amount_sats: -20000 }] });
    expect(text()).toContain('1.5 BCH');
    const txs = [...document.querySelectorAll('.tx-list li')].map((e) => [e.textContent, e.className]);
    expect(txs).toEqual([['↓ Received +0.00005 BCH', 'tone-green'], ['↑ Sent -0.0002 BCH', 'tone-red']]);
  });

  it.each([
    ['recalled', { count: 0, blocks: [] }, 'No relevant memories recalled.'],
    ['recent_permanent', { count: 0 }, 'No recent permanent blocks.'],
    ['session', { blocks: undefined }, 'No session blocks yet.'],
  ])('%s without blocks', (type, data, message) => {
    show(type, data);
    expect(text()).toContain(message);
  });

  it('block lists: badges and match colours; GAME is neutral here but yellow in the type lists', () => {
    const { unmount } = show('recalled', {
      count: 3,
      blocks: [
        { block_type: 'MESSAGE', block_number: 4, preview: 'hi', relevance_score: 0.8 },
        { block_type: 'GAME', block_number: 5, preview: 'e4', relevance_score: 0.6 },
        { block_type: 'SUMMARY', block_number: 6, preview: 'sum', relevance_score: 0.59 },
      ],
    });
    const badges = [...document.querySelectorAll('.type-badge')].map((e) => e.className);
    expect(badges).toEqual(['type-badge tone-green', 'type-badge tone-neutral', 'type-badge tone-fuchsia']);
    const matches = [...document.querySelectorAll('.match')].map((e) => [e.textContent, e.className]);
    expect(matches).toEqual([['80% match', 'match tone-green'], ['60% match', 'match tone-accent'], ['59% match', 'match tone-yellow']]);
    unmount();
    show('chain', { total_blocks: 9, permanent_blocks: 7, session_blocks: 2, last_anchor_block: 6, block_counts: { GAME: 1, TOOL: 3, MESSAGE: 0 } });
    expect([...document.querySelectorAll('.block-type')].map((e) => [e.textContent, e.className])).toEqual([['GAME: 1', 'tag block-type bt-GAME']]);
    expect(text()).toContain('#6');
    expect(document.querySelector('.tile.tone-fuchsia')!.textContent).toBe('7Permanent');
  });

  it('session: the blocks of the short-term session list', () => {
    show('session', { started: 1, blocks: { count: 1, blocks: [{ block_type: 'ACTION', block_number: -1, preview: 'tool' }] } });
    expect(text()).toContain('ACTION#-1tool');
  });

  it('stats: totals, switches, grouping and block counts', () => {
    show('stats', {
      total_tokens: 1234567, total_cost: 0.5, model_switches: { revolver: 2, manual: 1 },
      tokens_by_model: { 'gpt-4o': 1000 }, api_calls_by_tool: { recall_similar: 3 }, block_counts: { MESSAGE: 5 },
    });
    expect(text()).toContain((1234567).toLocaleString());
    expect(text()).toContain('$0.5000');
    expect(text()).toContain('📊 Total3');
    expect(text()).toContain('recall similar3');
    expect(text()).toContain('MESSAGE: 5');
    expect(text()).not.toContain('First Interaction');
  });

  it.each([
    ['Revolver', 'tone-green', 'Revolver Mode'],
    ['Autonomous', 'tone-purple', 'Autonomous'],
    ['Auto', 'tone-yellow', 'Manual Mode'],
    ['Manual', 'tone-yellow', 'Manual Mode'],
  ])('settings: the %s label gives the %s box', (mode, tone, label) => {
    show('settings', { model_mode: mode, model_locked_to: 'gpt-4o' });
    const box = document.querySelector('.mode-box')!;
    expect(box.className).toContain(tone);
    expect(box.textContent).toContain(label);
    expect(box.textContent?.includes('Locked to: GPT-4o')).toBe(mode === 'Manual');
  });

  it('settings: revolver pool grouped, anchoring and visualizer', () => {
    show('settings', {
      model_mode: 'Revolver',
      revolver_mode_pool: ['openai:gpt-4o', '7b', 'mistral', ''],
      individual_auto_anchor_enabled: true, individual_auto_anchor_threshold: 20,
      tts_enabled: false, voice_model: 'openai:nova',
      visualizer: { enabled: true, waveform_style: 3, color_theme: 'neon-sunset', output_monitor: 2, audio_offset_ms: 0 },
    });
    const groups = [...document.querySelectorAll('.pool-group')].map((g) => [g.getAttribute('data-provider'), g.querySelector('ul')!.textContent]);
    expect(groups).toEqual([['openai', 'GPT-4o'], ['other', 'mistral']]);
    for (const t of ['Threshold20 messages', 'Smooth Waveform', 'Neon Sunset', 'Sensitivity50%', 'SmoothnessMedium',
      'Frequency Range20%', 'Monitor 2', 'OpenAI: Nova']) {
      expect(text()).toContain(t);
    }
    expect(text()).not.toContain('Audio Offset');
  });

  it('mood and health', () => {
    const { unmount } = show('mood', { current_mood: 'curious', energy_level: 7 });
    expect(text()).toContain('🤔 Curious');
    expect(text()).toContain('Energy Level7/10');
    expect(text()).toContain('Stress Level0/10');
    unmount();
    show('health', { overall_status: 'healthy', integrity_verified: false, issues: ['gap at 5'] });
    expect(document.querySelector('.health-box')!.className).toContain('tone-green');
    expect(text()).toContain('Not Verified');
    expect(text()).toContain('gap at 5');
  });

  it('open groups are kept by the host across changes of section', () => {
    function Host({ type }: { type: string }) {
      const groups = useGroupState();
      const data = type === 'owner_info' ? { total_fields: 1, public_fields: 1 } : { total_fields: 1, fields: [{ category: 'goals', key: 'k', value: 'v' }] };
      return <SystemStateSectionView selection={{ type, data, title: type, icon: '' }} userId="ada" groups={groups} />;
    }
    const { rerender } = render(<Host type="owner_info" />);
    click(/Public/);
    rerender(<Host type="velm_profile" />);
    expect(screen.getByRole('button', { name: /Goals/ }).getAttribute('aria-expanded')).toBe('false');
    rerender(<Host type="owner_info" />);
    expect(screen.getByRole('button', { name: /Public/ }).getAttribute('aria-expanded')).toBe('true');
  });
});

describe('a section member that does not read as its type', () => {
  it.each([
    // section, data, the member named, what the section shows of it
    ['wallet', { p2sh_address: 'p2sh1', balance_sats: 'lots' }, 'balance_sats', 'Balance:unknown'],
    ['wallet', { balance_sats: 5, recent_transactions: [{ type: 'sent', amount_sats: 'x' }] }, 'recent_transactions[0].amount_sats', '↑ Sent -unknown'],
    ['mood', { current_mood: 'calm', energy_level: 'high' }, 'energy_level', 'Calm'],
    ['chain', { total_blocks: 'many', genesis_hash: 'abc' }, 'total_blocks', 'abc'],
    ['stats', { total_tokens: {}, total_cost: 1.5 }, 'total_tokens', ''],
    ['recalled', { count: 'two', blocks: [] }, 'count', ''],
  ])('%s: %s is unknown with its reason, never NaN, and the rest shows', (type, data, key, shown) => {
    show(type, data);
    const note = document.querySelector('[data-field="section-unknown"]')!;
    expect(note.textContent).toContain(`${key}: `);
    expect(note.textContent).toMatch(/expected /);
    expect(text()).toContain(shown);
    expect(text()).not.toMatch(/NaN|undefined/);
  });

  it('a section that reads whole has no note', () => {
    show('wallet', { p2sh_address: 'p2sh1', balance_sats: 150000000 });
    expect(document.querySelector('[data-field="section-unknown"]')).toBeNull();
    expect(text()).toContain('1.5 BCH');
  });
});
