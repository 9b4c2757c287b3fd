import { Component, type ReactNode } from 'react';
import { Raw } from './Raw';

/** A content part that throws while drawing: the error and the raw content in its place. */
export class RenderGuard extends Component<{ content: unknown; children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error('BlockContentViewer rendering error:', error);
  }
  render() {
    if (this.state.error === null) return this.props.children;
    const e = this.state.error;
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">❌ Rendering Error</div>
        <p>Failed to render block content: {e instanceof Error ? e.message : String(e)}</p>
        <details>
          <summary>Show raw content</summary>
          <Raw content={this.props.content} />
        </details>
      </div>
    );
  }
}
