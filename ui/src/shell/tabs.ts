// The ids of the frame's tabs. The id "velms" is the tab labelled Dashboard and the id
// "dashboard" is the tab labelled Chat; code and stored selections use the ids. A feature may
// register further tabs with ids of its own (see tabRegistry.ts).

export const TAB_IDS = [
  'velms',
  'dashboard',
  'blocks',
  'relationships',
  'skills',
  'games',
  'economy',
  'settings',
  'connections',
] as const;

export type BuiltInTabId = (typeof TAB_IDS)[number];

/** A tab id: one of the built-in ones or one a feature registered. */
export type TabId = BuiltInTabId | (string & {});

export const MULTI_SELECT_TABS: ReadonlySet<TabId> = new Set<TabId>(['dashboard', 'games']);
