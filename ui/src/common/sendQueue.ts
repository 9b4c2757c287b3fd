// Lines entered in a box while the line before them is still going: each waits its turn and goes
// after it, in the order entered, none dropped. A line that fails stops the queue; it and the lines
// behind it come back to the caller (to be put back in the box), in order.
import { useEffect, useRef, useState } from 'react';

export class SendQueue {
  private readonly waiting: string[] = [];
  private going = false;

  /**
   * `send` sends one line (its promise settles when the line has gone or failed); `changed` is told
   * how many lines are going or waiting whenever that changes; `failed` gets the lines not sent.
   */
  constructor(
    private readonly send: (line: string) => Promise<void>,
    private readonly changed: (count: number) => void,
    private readonly failed: (lines: string[]) => void,
  ) {}

  /** Lines going or waiting. */
  get count(): number {
    return this.waiting.length + (this.going ? 1 : 0);
  }

  /** Enters a line: it goes now, or after the lines entered before it. */
  enter(line: string): void {
    this.waiting.push(line);
    this.changed(this.count);
    if (!this.going) void this.run();
  }

  private async run() {
    this.going = true;
    while (this.waiting.length > 0) {
      const line = this.waiting.shift()!;
      try {
        await this.send(line);
      } catch {
        const back = [line, ...this.waiting.splice(0)];
        this.going = false;
        this.changed(0);
        this.failed(back);
        return;
      }
      this.changed(this.count);
    }
    this.going = false;
    this.changed(0);
  }
}

/**
 * A SendQueue for a component: `enter` a line, `count` the lines going or waiting; lines that
 * failed go to `failed`. The latest `send` and `failed` given are the ones used.
 */
export function useSendQueue(send: (line: string) => Promise<void>, failed: (lines: string[]) => void) {
  const latest = useRef({ send, failed });
  useEffect(() => {
    latest.current = { send, failed };
  });
  const [count, setCount] = useState(0);
  const [queue] = useState(
    () =>
      new SendQueue(
        (line) => latest.current.send(line),
        setCount,
        (lines) => latest.current.failed(lines),
      ),
  );
  return { enter: (line: string) => queue.enter(line), count };
}
