import { json } from './values';

export function Raw({ content }: { content: unknown }) {
  return <pre className="block-raw">{json(content)}</pre>;
}
