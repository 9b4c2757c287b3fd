import { describe, expect, it } from 'vitest';
import { registerSkillNames } from '../../agents/skills/skillNames';

registerSkillNames();
import {
  blockTypeCounts,
  formatSats,
  formatTokenCount,
  groupPool,
  modelLabel,
  modelModeLabel,
  moodEmoji,
  relationshipLabel,
  skillDisplayName,
  tokenGauge,
  trustPercent,
  trustTone,
  waveformStyleName,
} from './format';
import { voiceLabel } from '../../common/voiceLabel';

describe('System State formatters', () => {
  it.each([
    [999, '~999'],
    [1000, '~1.0K'],
    [1500, '~1.5K'],
    [127999, '~128.0K'],
  ])('formatTokenCount(%d) is %s', (n, text) => expect(formatTokenCount(n)).toBe(text));

  it.each([
    [1500, undefined, 'green', '~1.5K tokens', '1.2% of 128K context window'],
    [1500, 0, 'green', '~1.5K tokens', '1.2% of 128K context window'],
    [32000, 128000, 'yellow', '~32.0K tokens', '25.0% of 128K context window'],
    [40000, 128000, 'yellow', '~40.0K tokens', '31.3% of 128K context window'],
    [76800, 128000, 'red', '~76.8K tokens', '60.0% of 128K context window'],
    [80000, 128000, 'red', '~80.0K tokens', '62.5% of 128K context window'],
    [999, 8000, 'green', '~999 tokens', '12.5% of 8K context window'],
  ])('gauge for %d of %s tokens', (tokens, window, tone, text, tooltip) => {
    expect(tokenGauge(tokens, window)).toMatchObject({ tone, text, tooltip });
  });

  it('no gauge for no tokens', () => {
    expect(tokenGauge(0, 128000)).toBeNull();
    expect(tokenGauge(undefined, undefined)).toBeNull();
  });

  it.each([
    [undefined, '0 BCH'],
    [0, '0 BCH'],
    [1, '1 sats'],
    [9999, '9999 sats'],
    [10000, '0.00010000 BCH'],
    [123456789, '1.23456789 BCH'],
  ])('formatSats(%s) is %s', (sats, text) => expect(formatSats(sats)).toBe(text));

  it.each([
    [undefined, 'Manual'],
    [{ model_mode: 'REVOLVER' }, 'Revolver'],
    [{ model_mode: 'Autonomous', revolver_mode_enabled: true }, 'Autonomous'],
    [{ model_mode: 'manual', revolver_mode_enabled: true }, 'Manual'],
    [{ model_mode: 'hybrid', autonomous_mode_enabled: true }, 'Autonomous'],
    [{ revolver_mode_enabled: true, autonomous_mode_enabled: true }, 'Revolver'],
    [{ model_locked: true }, 'Manual'],
    [{}, 'Auto'],
  ])('modelModeLabel(%j) is %s', (settings, label) => expect(modelModeLabel(settings)).toBe(label));

  it.each([
    [undefined, '😐'],
    ['happy', '😊'],
    ['angry', '😠'],
    ['bored', '😐'],
  ])('moodEmoji(%s) is %s', (mood, emoji) => expect(moodEmoji(mood)).toBe(emoji));

  it.each([
    ['', 'Unknown Skill'],
    [undefined, 'Unknown Skill'],
    ['learning_from_failure', 'Learning from Failure'],
    ['ai_reasoning', 'AI Reasoning'],
    ['made_up_skill', 'Made Up Skill'],
  ])('skillDisplayName(%s) is %s', (id, name) => expect(skillDisplayName(id)).toBe(name));

  // A voice shown in these views carries the one voice label of every screen; modelLabel is the models'.
  it.each([
    [undefined, 'Not set', 'None'],
    ['openai:alloy', 'OpenAI: Alloy', 'OpenAI - Alloy'],
    ['OpenAI:alloy', 'OpenAI: Alloy', 'OpenAI - Alloy'],
    ['elevenlabs:rachel:v2', 'ElevenLabs: Rachel', 'ElevenLabs - Rachel:v2'],
    ['kokoro:af_bella', 'Kokoro: Bella', 'Kokoro - Af_bella'],
    ['nova', 'Nova', 'Nova'],
  ])('voice %s', (voice, asVoice, asModel) => {
    expect(voiceLabel(voice)).toBe(asVoice);
    expect(modelLabel(voice)).toBe(asModel);
  });

  it.each([
    [0.85, 85, 'green'],
    [85, 85, 'green'],
    [1, 100, 'green'],
    [250, 100, 'green'],
    [0.6, 60, 'accent'],
    [0.599, 60, 'accent'],
    [0.5, 50, 'yellow'],
    [undefined, 0, 'yellow'],
  ])('trust %s shows %d%% in %s', (level, percent, tone) => {
    expect(trustPercent(level)).toBe(percent);
    expect(trustTone(trustPercent(level))).toBe(tone);
  });

  it.each([
    [{ entity_id: 'a1b2c3d4', name: 'Nova' }, 'velm', '🤖', 'Nova (a1b2c3d4)', ''],
    [{ entity_id: 'a1b2c3d4' }, 'velm', '🤖', 'a1b2c3d4', ''],
    [{ entity_id: 'a1b2c3d', name: 'Sam' }, 'human', '👤', 'Sam', '(human)'],
    [{ entity_id: 'a1b2c3d4e', name: 'Sam' }, 'human', '👤', 'Sam', '(human)'],
    [{ entity_id: 'ada', name: 'Ada' }, 'human', '👑', 'Ada', '(owner)'],
    [{ name: 'ada', status: 'best_friend' }, 'human', '💛', 'ada', '(owner)'],
    [{ entity_id: 'bob', entity_type: 'velm', status: 'close_friend' }, 'velm', '💜', 'bob', ''],
  ])('relationship %j', (entry, kind, icon, label, mark) => {
    expect(relationshipLabel(entry, 'ada')).toMatchObject({ kind, icon, label, mark });
  });

  it('status text has its first letter upper-cased, underscores kept', () => {
    expect(relationshipLabel({ entity_id: 'x', status: 'close_friend' }, 'ada').status).toBe('Close_friend');
  });

  it('groups a model pool by provider, drops sizes and blanks, Other last', () => {
    expect(groupPool(['openai:gpt-4o', '7b', 'mistral', '  '])).toEqual([
      { id: 'openai', label: 'OpenAI', color: 'rose', models: ['GPT-4o'] },
      { id: 'other', label: 'Other', color: 'gray', models: ['mistral'] },
    ]);
    expect(groupPool(['Ollama:llama3.2', 'anthropic:claude-sonnet-4', 'unknown:m', ':x', '13B']).map((g) => [g.label, g.models])).toEqual([
      ['Anthropic', ['Claude Sonnet 4']],
      ['Ollama', ['Llama 3.2']],
      ['Other', ['unknown:m', ':x']],
    ]);
  });

  it('counts only the five known block types above 0, in data order', () => {
    expect(blockTypeCounts({ SUMMARY: 2, MESSAGE: 0, TOOL: 4, GAME: 1, GENESIS: 1 })).toEqual([
      ['SUMMARY', 2],
      ['GAME', 1],
      ['GENESIS', 1],
    ]);
  });

  it.each([
    [1, 'Classic Bars'],
    [12, 'Avatar Cosmic'],
    [13, 'Style 13'],
  ])('waveform style %d', (n, name) => expect(waveformStyleName(n)).toBe(name));
});
