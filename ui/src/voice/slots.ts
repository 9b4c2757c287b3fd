// The slot that the voice screens fill.
declare module '../shell/slots' {
  interface SlotProps {
    /** The whole page of the "visualizer" window. */
    'visualizer-window': object;
  }
}

export {};
