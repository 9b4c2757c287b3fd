// One canvas at the top-left corner that draws a style. Styles 1 to 9 redraw on every animation
// frame (their moving parts advance per redraw); the avatar styles only when what they draw
// changes. A style's memories start afresh whenever another style is chosen.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Frame, Renderer } from './draw';
import { STYLES } from './styles';

export interface WaveformCanvasProps {
  style: number;
  data: ArrayLike<number>;
  colors: string[];
  width: number;
  height: number;
  range: number;
  avatarUrl?: string | null;
}

type AvatarState = NonNullable<Frame['avatarState']>;

/** The avatar image, loaded once per address. */
function useAvatar(url: string | null | undefined, wanted: boolean) {
  const [state, setState] = useState<{ img: HTMLImageElement | null; status: AvatarState }>({ img: null, status: 'none' });
  useEffect(() => {
    if (!wanted || !url) {
      setState({ img: null, status: 'none' });
      return;
    }
    let live = true;
    const img = new Image();
    img.crossOrigin = 'anonymous';
    setState({ img: null, status: 'loading' });
    img.onload = () => live && setState({ img, status: 'ready' });
    img.onerror = () => live && setState({ img: null, status: 'failed' });
    img.src = url;
    return () => {
      live = false;
    };
  }, [url, wanted]);
  return state;
}

export function WaveformCanvas({ style, data, colors, width, height, range, avatarUrl }: WaveformCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const entry = STYLES[style];
  const renderer = useMemo<Renderer | null>(() => (entry ? entry.make() : null), [entry]);
  const avatar = useAvatar(avatarUrl, !!entry?.avatar);
  const frame = useRef<Frame>({ data, colors, width, height, range });
  frame.current = { data, colors, width, height, range, avatar: avatar.img, avatarState: avatar.status };

  const draw = () => {
    const ctx = canvas.current?.getContext('2d');
    if (!ctx || !renderer) return;
    renderer(ctx, frame.current);
  };

  useEffect(() => {
    if (!renderer || entry?.avatar) return;
    let id = requestAnimationFrame(function tick() {
      draw();
      id = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the frame loop starts again only for another renderer
  }, [renderer]);

  // At once on new input (the avatar styles only then).
  useEffect(draw, [renderer, data, colors, width, height, range, avatar]);

  return <canvas ref={canvas} width={width} height={height} className="visualizer-canvas" />;
}
