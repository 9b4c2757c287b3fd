import { describe, expect, it } from 'vitest';
import { freeAreaPadding, type Box } from './freeArea';

const graph: Box = { left: 100, top: 50, width: 800, height: 400 };
const at = (left: number, top: number, width: number, height: number): Box => ({ left: graph.left + left, top: graph.top + top, width, height });

describe('the area fitted nodes keep to', () => {
  it.each<[string, Box[], { top: number; right: number; bottom: number; left: number }]>([
    ['no panels: the margin all round', [], { top: 16, right: 16, bottom: 16, left: 16 }],
    ['a tall panel at the top left is kept clear sideways', [at(10, 10, 170, 300)], { top: 16, right: 16, bottom: 16, left: 196 }],
    ['a wide short panel at the top left is kept clear below it', [at(10, 10, 500, 60)], { top: 86, right: 16, bottom: 16, left: 16 }],
    ['a legend at the bottom right is kept clear sideways', [at(610, 100, 180, 290)], { top: 16, right: 206, bottom: 16, left: 16 }],
    ['stats and legend together leave the band between them', [at(10, 10, 170, 300), at(610, 100, 180, 290)], { top: 16, right: 206, bottom: 16, left: 196 }],
    ['a panel whose side would leave too little room is kept clear up or down', [at(10, 10, 170, 300), at(250, 250, 540, 140)], { top: 16, right: 16, bottom: 166, left: 196 }],
    ['a panel not drawn takes nothing', [at(10, 10, 0, 0)], { top: 16, right: 16, bottom: 16, left: 16 }],
  ])('%s', (_name, panels, padding) => {
    expect(freeAreaPadding(graph, panels)).toEqual(padding);
  });
});
