import type { ContextStats } from '../../../shell/generated/commands';
import { blockTypeCounts, localDate, spaced } from '../format';
import { BlockTypeList, Field } from './parts';
import { grouped, num } from './values';

export function StatsView({ data }: { data?: ContextStats }) {
  const d = data ?? {};
  const sw = d.model_switches ?? {};
  const switches = [
    ['🔄 Revolver', num(sw.revolver)],
    ['🤖 Autonomous', num(sw.autonomous)],
    ['👆 Manual', num(sw.manual)],
  ] as const;
  const byModel = Object.entries(d.tokens_by_model ?? {});
  const byTool = Object.entries(d.api_calls_by_tool ?? {});
  return (
    <div className="stats">
      <Field label="Total Tokens">{grouped(num(d.total_tokens))}</Field>
      <Field label="Total Cost">${num(d.total_cost).toFixed(4)}</Field>
      <Field label="Total Anchors">{num(d.total_anchors)}</Field>
      <div className="section-sub">Model Switches</div>
      {switches.map(([label, n]) => (
        <Field key={label} label={label}>
          {n}
        </Field>
      ))}
      <Field label="📊 Total">{switches.reduce((s, [, n]) => s + n, 0)}</Field>
      {byModel.length > 0 && (
        <>
          <div className="section-sub">Tokens by Model</div>
          {byModel.map(([model, n]) => (
            <Field key={model} label={model}>
              {grouped(num(n))}
            </Field>
          ))}
        </>
      )}
      {byTool.length > 0 && (
        <>
          <div className="section-sub">API Calls by Tool</div>
          {byTool.map(([tool, n]) => (
            <Field key={tool} label={spaced(tool)}>
              {num(n)}
            </Field>
          ))}
        </>
      )}
      {blockTypeCounts(d.block_counts).length > 0 && (
        <>
          <div className="section-sub">Block Counts</div>
          <BlockTypeList counts={d.block_counts} />
        </>
      )}
      {d.first_interaction !== undefined && d.first_interaction !== null && (
        <Field label="First Interaction">{localDate(d.first_interaction)}</Field>
      )}
      {d.last_interaction !== undefined && d.last_interaction !== null && (
        <Field label="Last Interaction">{localDate(d.last_interaction)}</Field>
      )}
    </div>
  );
}
