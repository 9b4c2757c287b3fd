import { Placeholder } from '../common/Placeholder';

/** The whole page of the "visualizer" window. */
export function VisualizerWindow() {
  return <Placeholder name="VisualizerWindow" />;
}
