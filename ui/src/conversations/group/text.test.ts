import { describe, expect, it } from 'vitest';
import { prepareSpeechText } from '../replyText';
import { VOICE_LABELS } from '../voiceLabel';
import { voiceDisplay } from '../chat/ChatHeader';
import { cleanGroupReplyText, cleanGroupSpeechText, voiceLabel } from './text';

const hex = (n: number) => '0123456789abcdef'.repeat(8).slice(0, n);

describe('cleanGroupReplyText', () => {
  it.each([
    ['only a thinking block', '<think>plan\nmore</think>', ''],
    ['thinking tags in any case', '<THINK>a</Think>Hi <tHiNk>b</THINK>there', 'Hi there'],
    ['text between two blocks stays', '<think>a</think>middle<think>b</think>', 'middle'],
    ['an unclosed thinking tag stays', 'Hi <think>still here', 'Hi <think>still here'],
    ['an action block goes', 'Look [ACTION]\n{"x":1}\n[/ACTION] done', 'Look  done'],
    ['lower-case action tags stay', 'a [action]b[/action]', 'a [action]b[/action]'],
    ['an unclosed action tag stays', '[ACTION] half', '[ACTION] half'],
    ['five line feeds become two', 'a\n\n\n\n\nb', 'a\n\nb'],
    ['a carriage return breaks the run', 'a\n\n\r\n\nb', 'a\n\n\r\n\nb'],
    ['white space at the ends', '  \n hi \t', 'hi'],
    ['pictures are kept', 'See https://x.io/a.png now', 'See https://x.io/a.png now'],
  ])('%s', (_, input, expected) => {
    expect(cleanGroupReplyText(input)).toBe(expected);
  });
});

describe('cleanGroupSpeechText', () => {
  it.each([
    ['double then single asterisks', 'a **bold** and *soft* end', 'a bold and soft, end'],
    ['triple asterisks and underscores', '***very*** __under__', 'very under'],
    ['fenced code is not spoken', 'before ```js\nconst x = 1;\n``` after', 'before after'],
    ['inline code is not spoken', 'run `npm\nci` now', 'run now'],
    ['an empty backtick pair stays', 'a `` b', 'a `` b'],
    ['24 hex digits are shortened', `id ${hex(24)}.`, `id ${hex(24).slice(0, 8)}...${hex(24).slice(-8)}.`],
    ['19 hex digits stay', `id ${hex(19)}`, `id ${hex(19)}`],
    ['a 0x hash stays', `0x${hex(64)}`, `0x${hex(64)}`],
    ['hex glued to an underscore stays', `_${hex(24)}`, `_${hex(24)}`],
    ['white space of every kind collapses', ' a\n\tb\u00a0\u2003c ', 'a b c'],
  ])('%s', (_, input, expected) => {
    expect(cleanGroupSpeechText(input)).toBe(expected);
  });

  it('cuts at the limit back to the last space', () => {
    const words = 'word '.repeat(1000); // 5000 units
    const exact = 'x'.repeat(3995) + ' bcde'; // 4000 units
    expect(cleanGroupSpeechText(exact)).toBe(exact);
    // One more: the complete word ending at the limit is dropped too.
    expect(cleanGroupSpeechText(exact + 'f')).toBe('x'.repeat(3995));
    const cut = cleanGroupSpeechText(words);
    expect(cut.length).toBeLessThanOrEqual(4000);
    expect(cut.endsWith('word')).toBe(true);
    expect(cleanGroupSpeechText('ab cd ef', 5)).toBe('ab');
  });

  it('counts UTF-16 units and never splits a pair when no space is found', () => {
    const emoji = '😀'.repeat(3); // six units
    expect(cleanGroupSpeechText(`${emoji} x`, 7)).toBe(emoji);
    expect(cleanGroupSpeechText(emoji, 5)).toBe('😀😀');
    expect(cleanGroupSpeechText('x'.repeat(4001))).toBe('x'.repeat(4000));
  });

  it('shares its steps with the one-velm chat, which also shortens cash addresses', () => {
    const text = `**Pay** *now* to ${hex(40)}`;
    expect(prepareSpeechText(text)).toBe(cleanGroupSpeechText(text));
    const address = `bitcoincash:${'q'.repeat(42)}`;
    expect(prepareSpeechText(address)).toBe(`bitcoincash:${'q'.repeat(8)}...${'q'.repeat(8)}`);
    expect(cleanGroupSpeechText(address)).toBe(address);
  });
});

describe('voiceLabel', () => {
  it.each([
    ['af_bella', 'Bella'],
    ['kokoro:af_bella', 'Kokoro: Bella'],
    ['kokoro:bm_fable:v2', 'Kokoro: Fable'],
    ['my_voice', 'My_voice'],
    ['kokoro:custom', 'Kokoro: Custom'],
    ['', 'Not set'],
    [null, 'Not set'],
  ])('%s gives %s', (id, expected) => {
    expect(voiceLabel(id)).toBe(expected);
  });

  it('knows the Kokoro voices by their part after the prefix', () => {
    expect(VOICE_LABELS.bf_emma).toBe('Emma');
    expect(VOICE_LABELS.af_heart).toBe('Heart');
    expect(VOICE_LABELS.bm_fable).toBe('Fable');
  });

  it('the one-velm header gives the same label', () => {
    for (const id of ['af_bella', 'kokoro:am_onyx', 'custom', '', 'a:b:c']) expect(voiceDisplay(id)).toBe(voiceLabel(id));
    expect(voiceLabel('a:b:c')).toBe('A: B');
  });
});
