// A streamed reply after speech: the stored message keeps its pictures, what is spoken and shown
// is the cleaned text, without the picture links and without the spaces they leave.
import { describe, expect, it } from 'vitest';
import { imageSources } from './RichText';
import { cleanReplyText } from './replyText';
import { interruptedReply, streamedReply } from './streamedReply';

const PNG = 'https://images.example.com/sky/nebula.png';
const STORED = 'https://storage.googleapis.com/velms-gen/abc123';

describe('streamedReply', () => {
  it.each([
    {
      name: 'a picture link in the middle of a sentence',
      text: `Here is the nebula ${PNG} as you asked.`,
      pictures: [PNG],
      shown: 'Here is the nebula as you asked.',
      spoken: 'Here is the nebula as you asked.',
    },
    {
      name: 'a markdown picture on its own line',
      text: `I painted it for you.\n\n![The nebula](${PNG})\n\nDo you like it?`,
      pictures: [PNG],
      shown: 'I painted it for you.\n\nDo you like it?',
      spoken: 'I painted it for you. Do you like it?',
    },
    {
      name: 'a picture on the image storage host at the end of a line',
      text: `Done: ${STORED}\nEnjoy.`,
      pictures: [STORED],
      shown: 'Done:\nEnjoy.',
      spoken: 'Done: Enjoy.',
    },
    {
      name: 'a picture in brackets, with markup and a thinking block',
      text: `[Thinking: draw it first] Here it is (${PNG}) and **bright**.`,
      pictures: [PNG],
      shown: 'Here it is and **bright**.',
      spoken: 'Here it is and bright.',
    },
    {
      name: 'two pictures side by side',
      text: `Both: ${PNG}  https://x.example.org/b.jpg  fine`,
      pictures: [PNG, 'https://x.example.org/b.jpg'],
      shown: 'Both: fine',
      spoken: 'Both: fine',
    },
    {
      name: 'no picture at all',
      text: '  Just words, kept as they are.  ',
      pictures: [],
      shown: 'Just words, kept as they are.',
      spoken: 'Just words, kept as they are.',
    },
  ])('$name', ({ text, pictures, shown, spoken }) => {
    const reply = streamedReply(text);
    expect(imageSources(reply.stored).web).toEqual(pictures);
    expect(reply.stored).not.toContain('[Thinking');
    expect(cleanReplyText(reply.stored)).toBe(shown);
    expect(reply.spoken).toBe(spoken);
    expect(reply.spoken).not.toMatch(/ {2}|https?:/);
  });

  it('keeps a reply that is nothing but thinking as it came', () => {
    expect(streamedReply('[Thinking: only this]').stored).toBe('[Thinking: only this]');
  });

  it('keeps the pictures of the part spoken before an interruption', () => {
    const stored = interruptedReply(`[Thinking: show it] Look: ${PNG} `);
    expect(stored).toBe(`Look: ${PNG}\n\n*[interrupted]*`);
    expect(imageSources(stored).web).toEqual([PNG]);
  });
});
