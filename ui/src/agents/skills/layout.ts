// The star map's nodes and edges: the velm at the centre, suns on a wide ring, planets around
// their suns and moons around their planets, with random radii and angles drawn anew per layout.
import { velmColor } from '../../common/color';
import { categoryById, type SkillCategory, type SkillRecord } from './skillTree';

export type SkillNodeKind = 'avatar' | 'sun' | 'planet' | 'moon';

export type AvatarData = {
  name: string;
  avatarUrl: string | null;
  favoriteColor: string;
  totalXP: number;
};

export type SkillNodeData = {
  skill: SkillRecord;
  category: SkillCategory | undefined;
  orbitRadius: number;
  orbitAngle: number;
  orbitCenter?: { x: number; y: number };
};

export interface MapNode {
  id: string;
  type: SkillNodeKind;
  position: { x: number; y: number };
  data: AvatarData | SkillNodeData;
  draggable: false;
  width: number;
  height: number;
}

export interface MapEdge {
  id: string;
  source: string;
  target: string;
  type: 'straight';
  animated: boolean;
  style: { stroke: string; strokeWidth: number; strokeDasharray?: string };
}

export const NODE_SIZE: Record<SkillNodeKind, number> = { avatar: 800, sun: 200, planet: 60, moon: 30 };

interface Point {
  x: number;
  y: number;
}

function node(kind: SkillNodeKind, id: string, centre: Point, data: MapNode['data']): MapNode {
  const size = NODE_SIZE[kind];
  return { id, type: kind, position: { x: centre.x - size / 2, y: centre.y - size / 2 }, data, draggable: false, width: size, height: size };
}

const polar = (c: Point, r: number, a: number): Point => ({ x: c.x + r * Math.cos(a), y: c.y + r * Math.sin(a) });

/** The sum of `xp` over the list, absent values counting 0. */
export function totalXP(skills: SkillRecord[]): number {
  return skills.reduce((sum, s) => sum + (typeof s.xp === 'number' ? s.xp : 0), 0);
}

export function layoutSkillTree(
  velm: { name: string; favorite_color?: string | null },
  skills: SkillRecord[],
  avatarUrl: string | null,
  total: number,
  random: () => number = Math.random,
): { nodes: MapNode[]; edges: MapEdge[] } {
  const origin = { x: 0, y: 0 };
  const nodes: MapNode[] = [
    node('avatar', 'avatar', origin, { name: velm.name, avatarUrl, favoriteColor: velmColor(velm.favorite_color), totalXP: total }),
  ];
  const edges: MapEdge[] = [];
  const colour = (c: SkillCategory | undefined) => c?.color ?? '#888';

  const suns = skills.filter((s) => s.nodeType === 'sun');
  const sunStep = (2 * Math.PI) / suns.length;
  const placed: Point[] = [];
  suns.forEach((sun, i) => {
    let r = 900 + 1600 * random();
    const a = i * sunStep + (random() - 0.5) * 0.4;
    let centre = polar(origin, r, a);
    const tooClose = () => placed.some((q) => Math.hypot(q.x - centre.x, q.y - centre.y) < 1200);
    for (let attempt = 0; attempt < 10 && tooClose(); attempt++) {
      r += attempt % 2 === 0 ? 300 : -200;
      r = Math.min(2500, Math.max(900, r));
      centre = polar(origin, r, a);
    }
    placed.push(centre);
    const category = categoryById(sun.category);
    nodes.push(node('sun', sun.id, centre, { skill: sun, category, orbitRadius: r, orbitAngle: a }));
    edges.push({
      id: `edge-avatar-${sun.id}`,
      source: 'avatar',
      target: sun.id,
      type: 'straight',
      animated: false,
      style: { stroke: colour(category), strokeWidth: 2, strokeDasharray: '5,5' },
    });

    const planets = skills.filter((s) => s.nodeType === 'planet' && s.parentSkill === sun.id);
    const planetStep = (2 * Math.PI) / planets.length;
    planets.forEach((planet, j) => {
      const pr = 300 + 200 * random();
      const pa = j * planetStep + (random() - 0.5) * 0.8;
      const pc = polar(centre, pr, pa);
      const pCategory = categoryById(planet.category);
      nodes.push(node('planet', planet.id, pc, { skill: planet, category: pCategory, orbitRadius: pr, orbitAngle: pa, orbitCenter: centre }));
      edges.push({
        id: `edge-${sun.id}-${planet.id}`,
        source: sun.id,
        target: planet.id,
        type: 'straight',
        animated: planet.unlocked === true,
        style: { stroke: planet.unlocked === true ? colour(pCategory) : '#444', strokeWidth: 1.5 },
      });

      const moons = skills.filter((s) => s.nodeType === 'moon' && s.parentSkill === planet.id);
      const moonStep = (2 * Math.PI) / moons.length;
      moons.forEach((moon, k) => {
        const mr = 50 + 70 * random();
        const ma = k * moonStep + (random() - 0.5) * 1.0;
        const mCategory = categoryById(moon.category);
        nodes.push(node('moon', moon.id, polar(pc, mr, ma), { skill: moon, category: mCategory, orbitRadius: mr, orbitAngle: ma, orbitCenter: pc }));
        edges.push({
          id: `edge-${planet.id}-${moon.id}`,
          source: planet.id,
          target: moon.id,
          type: 'straight',
          animated: moon.unlocked === true,
          style: { stroke: moon.unlocked === true ? colour(mCategory) : '#333', strokeWidth: 1 },
        });
      });
    });
  });
  return { nodes, edges };
}
