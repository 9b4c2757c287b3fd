// The star map for the keyboard and for screen readers: a tree of the map's nodes that is one Tab
// stop (only the current node is in the Tab order), moved through by the arrow keys, Home and End
// (treeKeys.ts), where Enter and Space do what a click on the node does. It is not drawn itself:
// the map shows the current node while the tree has the focus. The focus moves only on a key
// press, never on a render, so a new list or an opened panel leaves it on the node it was on.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { formatXP } from './formatXP';
import type { AvatarData, MapNode, SkillNodeData } from './layout';
import { openedTo, shownNodes, stepOnKey, treeOfMap } from './treeKeys';

const ROOT = 'avatar';

/** What a node is called in the tree: its whole name, its kind and how far it is. */
export function nodeLabel(node: MapNode): string {
  if (node.type === 'avatar') {
    const a = node.data as AvatarData;
    return `${a.name}, ${a.totalXP || 0} XP`;
  }
  const { skill } = node.data as SkillNodeData;
  const state = skill.unlocked === true ? `Level ${skill.level ?? 0}, ${formatXP(skill.xp ?? 0)}/${skill.maxXP ?? 0} XP` : 'locked';
  return `${skill.name}, ${node.type}, ${state}`;
}

/** The tree's current node and open nodes, kept by the tab across views, loads and velms. */
export function useSkillTreeNav(nodes: readonly MapNode[]) {
  const tree = useMemo(() => treeOfMap(nodes), [nodes]);
  const [current, setCurrent] = useState(ROOT);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set([ROOT]));
  const shown = useMemo(() => shownNodes(tree, open), [tree, open]);
  // A current node that the list no longer shows (a new list without it) hands the Tab stop to the first.
  const stop = shown.some((n) => n.id === current) ? current : (shown[0]?.id ?? null);
  /** Makes `id` the current node (a click on the map), opening the nodes above it; the focus stays where it is. */
  const follow = useCallback(
    (id: string) => {
      setCurrent(id);
      setOpen((o) => openedTo(tree, o, id));
    },
    [tree],
  );
  const move = useCallback((to: string, opened: ReadonlySet<string>) => {
    setCurrent(to);
    setOpen(opened);
  }, []);
  return { tree, open, shown, stop, follow, move };
}

export type SkillTreeNavState = ReturnType<typeof useSkillTreeNav>;

export interface SkillTreeNavProps {
  nodes: readonly MapNode[];
  nav: SkillTreeNavState;
  selectedId: string | null;
  /** After a key moved the current node (the focus is on it already). */
  onMoved: () => void;
  /** Enter or Space on a node: what a click on it does. */
  onActivate: (id: string) => void;
  /** Whether the focus is in the tree, so that the map shows the current node. */
  onFocusChange: (inside: boolean) => void;
}

export function SkillTreeNav({ nodes, nav, selectedId, onMoved, onActivate, onFocusChange }: SkillTreeNavProps) {
  const box = useRef<HTMLDivElement>(null);
  const byId = useMemo(() => new Map(nodes.map((n) => [n.id, n])), [nodes]);
  const { tree, open, shown, stop } = nav;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (stop === null || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onActivate(stop);
      return;
    }
    const step = stepOnKey(tree, open, stop, e.key);
    if (!step) return;
    e.preventDefault();
    nav.move(step.current, step.open);
    onMoved();
    // The node moved to is already in the list (a node opened shows its children only after
    // this render, and no key moves into them at once), so it takes the focus now.
    const items = box.current?.querySelectorAll<HTMLElement>('[data-node-id]') ?? [];
    [...items].find((e) => e.dataset.nodeId === step.current)?.focus({ preventScroll: true });
  };

  if (shown.length === 0) return null;
  // Sizes and places among siblings, which a flat list of nodes states itself.
  const siblings = (id: string) => {
    const parent = tree.byId.get(id)?.parent;
    return parent ? (tree.byId.get(parent)?.children ?? [id]) : [id];
  };
  return (
    <div
      ref={box}
      className="skills-tree-nav"
      role="tree"
      aria-label="Skill tree"
      onKeyDown={onKeyDown}
      onFocus={() => onFocusChange(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) onFocusChange(false);
      }}
    >
      {shown.map((n) => {
        const node = byId.get(n.id);
        if (!node) return null;
        const set = siblings(n.id);
        return (
          <div
            key={n.id}
            role="treeitem"
            data-node-id={n.id}
            tabIndex={n.id === stop ? 0 : -1}
            aria-level={n.level}
            aria-setsize={set.length}
            aria-posinset={set.indexOf(n.id) + 1}
            aria-expanded={n.children.length > 0 ? open.has(n.id) : undefined}
            aria-selected={n.id === selectedId}
            onClick={() => onActivate(n.id)}
          >
            {nodeLabel(node)}
          </div>
        );
      })}
    </div>
  );
}
