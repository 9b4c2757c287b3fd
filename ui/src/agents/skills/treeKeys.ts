// The star map as a tree for the keyboard: the velm at the root, its suns below it, each sun's
// planets below the sun and each planet's moons below the planet, in the order the map drew them.
// The keys move the current node as a tree view's do: Up and Down along the shown nodes, Right
// opens a node or goes to its first child, Left closes it or goes to its parent, Home and End to
// the first and the last shown node.
import type { MapNode, SkillNodeData } from './layout';

export interface TreeNode {
  id: string;
  /** 1 for the velm, 2 for a sun, 3 for a planet, 4 for a moon. */
  level: number;
  parent: string | null;
  children: string[];
}

export interface SkillTreeModel {
  /** The root first, then every node in the map's order. */
  order: string[];
  byId: Map<string, TreeNode>;
}

export const EMPTY_TREE: SkillTreeModel = { order: [], byId: new Map() };

/** The tree of the nodes the map draws: a sun hangs from the velm, the others from their `parentSkill`. */
export function treeOfMap(nodes: readonly MapNode[]): SkillTreeModel {
  const root = nodes.find((n) => n.type === 'avatar');
  if (!root) return EMPTY_TREE;
  const byId = new Map<string, TreeNode>([[root.id, { id: root.id, level: 1, parent: null, children: [] }]]);
  const order = [root.id];
  // The map draws a node only after the node it hangs from, so each parent is known by then.
  for (const n of nodes) {
    if (n.type === 'avatar') continue;
    const parentId = n.type === 'sun' ? root.id : ((n.data as SkillNodeData).skill.parentSkill ?? '');
    const parent = byId.get(parentId);
    if (!parent || byId.has(n.id)) continue;
    byId.set(n.id, { id: n.id, level: parent.level + 1, parent: parent.id, children: [] });
    parent.children.push(n.id);
    order.push(n.id);
  }
  return { order, byId };
}

/** The nodes shown: the root and every node whose ancestors are all open, depth first. */
export function shownNodes(tree: SkillTreeModel, open: ReadonlySet<string>): TreeNode[] {
  const out: TreeNode[] = [];
  const walk = (id: string) => {
    const node = tree.byId.get(id);
    if (!node) return;
    out.push(node);
    if (open.has(id)) node.children.forEach(walk);
  };
  if (tree.order.length > 0) walk(tree.order[0]);
  return out;
}

/** The open set with every ancestor of `id` opened, so that `id` is shown. */
export function openedTo(tree: SkillTreeModel, open: ReadonlySet<string>, id: string): ReadonlySet<string> {
  const ancestors: string[] = [];
  for (let p = tree.byId.get(id)?.parent ?? null; p !== null; p = tree.byId.get(p)?.parent ?? null) ancestors.push(p);
  if (ancestors.every((a) => open.has(a))) return open;
  return new Set([...open, ...ancestors]);
}

export interface TreeStep {
  current: string;
  open: ReadonlySet<string>;
}

/**
 * Where a key leaves the current node and which nodes are open after it, or null for a key the
 * tree does not take (or a current node it does not hold).
 */
export function stepOnKey(tree: SkillTreeModel, open: ReadonlySet<string>, current: string, key: string): TreeStep | null {
  const node = tree.byId.get(current);
  if (!node) return null;
  const shown = shownNodes(tree, open);
  const at = shown.findIndex((n) => n.id === current);
  const to = (id: string | undefined): TreeStep => ({ current: id ?? current, open });
  switch (key) {
    case 'ArrowDown':
      return to(shown[at + 1]?.id);
    case 'ArrowUp':
      return to(at > 0 ? shown[at - 1].id : undefined);
    case 'Home':
      return to(shown[0]?.id);
    case 'End':
      return to(shown[shown.length - 1]?.id);
    case 'ArrowRight':
      if (node.children.length === 0) return to(undefined);
      if (!open.has(current)) return { current, open: new Set([...open, current]) };
      return to(node.children[0]);
    case 'ArrowLeft': {
      if (open.has(current) && node.children.length > 0) {
        const closed = new Set(open);
        closed.delete(current);
        return { current, open: closed };
      }
      return to(node.parent ?? undefined);
    }
    default:
      return null;
  }
}
