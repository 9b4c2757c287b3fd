// The drag handlers of the network view that keep a dragged layout. A drag takes the node from the
// press on (the view sets no threshold): with one, the node set off only from where the pointer
// first crossed it, and on a busy page the first move can arrive far from the press, so the node
// lagged behind the pointer by that much and fell short of the drop. A press that moves nothing (a
// click) then also starts and ends a drag: only a drag that moved a node saves the positions.
import { useCallback, useRef, type MutableRefObject } from 'react';
import { savePositions } from './layout';

interface Placed {
  id: string;
  position: { x: number; y: number };
}

export function useDragSave<N extends Placed>(centerId: string, nodesRef: MutableRefObject<N[]>) {
  const dragFrom = useRef(new Map<string, { x: number; y: number }>());
  const onNodeDragStart = useCallback((_: unknown, _node: N, dragged: N[]) => {
    dragFrom.current = new Map(dragged.map((n) => [n.id, { ...n.position }]));
  }, []);
  const onNodeDragStop = useCallback(
    (_: unknown, _node: N, dragged: N[]) => {
      const from = dragFrom.current;
      dragFrom.current = new Map();
      if (!dragged.some((n) => from.get(n.id)?.x !== n.position.x || from.get(n.id)?.y !== n.position.y)) return;
      const moved = new Map(dragged.map((n) => [n.id, n.position]));
      savePositions(centerId, nodesRef.current.map((n) => ({ id: n.id, position: moved.get(n.id) ?? n.position })));
    },
    [centerId, nodesRef],
  );
  return { onNodeDragStart, onNodeDragStop };
}
