import type { ContextStats } from '../../../shell/generated/commands';
import type { Known } from '../../../shell/readers';
import { blockTypeCounts, localDate, spaced } from '../format';
import { BlockTypeList, Field } from './parts';
import { grouped, known, shownNum, sumOf } from './values';

export function StatsView({ data }: { data?: Known<ContextStats> }) {
  const d = data ?? {};
  const sw = d.model_switches ?? {};
  const switches = [
    ['🔄 Revolver', sw.revolver],
    ['🤖 Autonomous', sw.autonomous],
    ['👆 Manual', sw.manual],
  ] as const;
  const total = shownNum(sumOf(switches.map(([, n]) => n)));
  const byModel = Object.entries(d.tokens_by_model ?? {});
  const byTool = Object.entries(d.api_calls_by_tool ?? {});
  return (
    <div className="stats">
      <Field label="Total Tokens">{shownNum(d.total_tokens, grouped)}</Field>
      <Field label="Total Cost">{shownNum(d.total_cost, (n) => `$${n.toFixed(4)}`)}</Field>
      <Field label="Total Anchors">{shownNum(d.total_anchors)}</Field>
      <div className="section-sub">Model Switches</div>
      {switches.map(([label, n]) => (
        <Field key={label} label={label}>
          {shownNum(n)}
        </Field>
      ))}
      <Field label="📊 Total">{total}</Field>
      {byModel.length > 0 && (
        <>
          <div className="section-sub">Tokens by Model</div>
          {byModel.map(([model, n]) => (
            <Field key={model} label={model}>
              {grouped(known(n))}
            </Field>
          ))}
        </>
      )}
      {byTool.length > 0 && (
        <>
          <div className="section-sub">API Calls by Tool</div>
          {byTool.map(([tool, n]) => (
            <Field key={tool} label={spaced(tool)}>
              {known(n)}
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
      {typeof d.first_interaction === 'number' && (
        <Field label="First Interaction">{localDate(d.first_interaction)}</Field>
      )}
      {typeof d.last_interaction === 'number' && (
        <Field label="Last Interaction">{localDate(d.last_interaction)}</Field>
      )}
    </div>
  );
}
