import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { forgetSavedImages, imageSources, linkLabel, RichText } from './RichText';

beforeEach(() => forgetSavedImages());

describe('rich text', () => {
  it('shows a picture above the text, the link gone from it; a long link gets a short label', () => {
    const url = 'https://example.com/a/very/long/path/that/goes/on/and/on/page';
    render(<RichText text={`Look ![x](https://img.example.com/cat.PNG) here: ${url} and https://img.example.com/cat.PNG`} />);
    expect(screen.getByAltText('Generated image').getAttribute('src')).toBe('https://img.example.com/cat.PNG');
    const link = screen.getByRole('link');
    expect(link.getAttribute('href')).toBe(url);
    expect(link.textContent).toBe(`${url.slice(0, 40)}...`);
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
    expect(document.body.textContent).not.toContain('cat.PNG');
  });

  it('saves a loaded web picture once per velm; a local path is only text', () => {
    const fake = installFakeBridge({ fallback: { result: { success: true } } });
    const text = 'Here https://img.example.com/a.jpg and C:\\Users\\ada\\pic.png';
    const ctx = { userId: 'ada', velmId: 'nova' };
    const first = render(<RichText text={text} ctx={ctx} />);
    fireEvent.load(screen.getByAltText('Generated image'));
    first.unmount();
    render(<RichText text={text} ctx={ctx} />);
    fireEvent.load(screen.getByAltText('Generated image'));
    render(<RichText text={text} ctx={{ userId: 'ada', velmId: 'orion' }} />);
    fireEvent.load(screen.getAllByAltText('Generated image')[1]);
    expect(fake.callsOf('save_image').map((c) => c.args)).toEqual([
      { userId: 'ada', velmId: 'nova', imageUrl: 'https://img.example.com/a.jpg' },
      { userId: 'ada', velmId: 'orion', imageUrl: 'https://img.example.com/a.jpg' },
    ]);
    expect(screen.getAllByText('C:\\Users\\ada\\pic.png')).toHaveLength(2);
    expect(document.querySelectorAll('img[src*="pic.png"]')).toHaveLength(0);
  });

  it('a picture that fails becomes a link to its source', () => {
    render(<RichText text="https://img.example.com/broken.webp" />);
    fireEvent.error(screen.getByAltText('Generated image'));
    expect(screen.getByRole('link').textContent).toBe('[Image failed to load: https://img.example.com/broken.webp]');
  });

  it('finds local paths only outside web addresses', () => {
    expect(imageSources('see https://x.org/files/a.png /home/ada/b.gif').local).toEqual(['/home/ada/b.gif']);
    expect(linkLabel('https://a.b')).toBe('https://a.b');
  });
});

describe('markdown emphasis', () => {
  it.each([
    ['📋 *Last session summary:*\n\nWe talked.', '📋 Last session summary:\n\nWe talked.', [['EM', 'Last session summary:']]],
    ['I was saying\n\n*[interrupted]*', 'I was saying\n\n[interrupted]', [['EM', '[interrupted]']]],
    ['a **bold** and *soft* word', 'a bold and soft word', [['STRONG', 'bold'], ['EM', 'soft']]],
    ['2 * 3 * 4 and a lone * mark', '2 * 3 * 4 and a lone * mark', []],
  ])('%j reads %j', (text, shown, marks) => {
    const { container } = render(<RichText text={text} />);
    const rich = container.querySelector('.rich-text')!;
    expect(rich.textContent).toBe(shown);
    expect([...rich.querySelectorAll('em, strong')].map((e) => [e.tagName, e.textContent])).toEqual(marks);
  });
});
