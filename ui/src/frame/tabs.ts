// The tab ids and their button labels. The id "velms" is the tab labelled Dashboard and the id
// "dashboard" is the tab labelled Chat; code and stored selections use the ids.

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

export type TabId = (typeof TAB_IDS)[number];

/** The buttons of the tab bar, in order; "connections" has no button. */
export const TAB_BUTTONS: ReadonlyArray<{ id: TabId; label: string }> = [
  { id: 'velms', label: 'Dashboard' },
  { id: 'dashboard', label: 'Chat' },
  { id: 'blocks', label: 'Blocks' },
  { id: 'relationships', label: 'Relationships' },
  { id: 'skills', label: 'Skills' },
  { id: 'games', label: 'Games' },
  { id: 'economy', label: 'Wallets' },
  { id: 'settings', label: 'Settings' },
];

export const MULTI_SELECT_TABS: ReadonlySet<TabId> = new Set<TabId>(['dashboard', 'games']);
