// What the System State panel hands its host. The context preview's sections themselves are the
// generated records (ActiveContext, ShortTermMemory and the records they hold).

/** What the panel hands its host when a row is picked. */
export interface SectionSelection {
  type: string;
  data: unknown;
  title: string;
  icon: string;
}
