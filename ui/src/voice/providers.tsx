export { VisualizerWindow } from './visualizer/VisualizerWindow';
