import { describe, expect, it } from 'vitest';
import { attachmentNote, fileKind, messageWithDocuments, pendingFile } from './attachments';

describe('picked files', () => {
  it.each([
    ['photo.JPG', 'image'],
    ['notes.md', 'text'],
    ['data.json', 'text'],
    ['paper.pdf', 'pdf'],
    ['README', 'binary'],
    ['archive.tar.gz', 'binary'],
  ])('%s is %s', (name, kind) => expect(fileKind(name)).toBe(kind));

  it('reads an image as a data address with the lower-case kind, a text as text', () => {
    const bytes = new TextEncoder().encode('héllo');
    expect(pendingFile('C:\\pics\\A.JPG', bytes)).toEqual({
      name: 'A.JPG',
      path: 'C:\\pics\\A.JPG',
      type: 'image',
      data: `data:image/jpg;base64,${Buffer.from(bytes).toString('base64')}`,
    });
    expect(pendingFile('/home/ada/n.txt', bytes).data).toBe('héllo');
    expect(pendingFile('/home/ada/', bytes).name).toBe('file');
  });

  it('notes and documents in the message', () => {
    const img = { name: 'a.png', path: '/a.png', type: 'image' as const, data: 'data:image/png;base64,AA' };
    const txt = { name: 'n.txt', path: '/n.txt', type: 'text' as const, data: 'the text' };
    const pdf = { name: 'p.pdf', path: '/p.pdf', type: 'pdf' as const, data: 'UERG' };
    expect(attachmentNote([img, txt, pdf])).toBe('\n[1 image(s) and 2 document(s) attached]');
    expect(attachmentNote([img])).toBe('\n[1 image(s) attached]');
    expect(attachmentNote([{ ...txt, type: 'binary' }])).toBe('');
    expect(messageWithDocuments('Read these', [pdf, txt, img])).toBe(
      'Read these\n\n[Attached file: n.txt]\nthe text\n\n[Attached PDF: p.pdf]\n<pdf_base64 filename="p.pdf">UERG</pdf_base64>',
    );
  });
});
