/** A write's command name as the screens show it: "change_master_password" is "Change master password". */
export function writeLabel(name: string): string {
  const words = name.replace(/_/g, ' ').trim();
  return words ? words[0].toUpperCase() + words.slice(1) : name;
}

/** Several writes' names as one text: "A, B and C". */
export function writeLabels(names: string[]): string {
  const labels = [...new Set(names)].map(writeLabel);
  return labels.length < 2 ? (labels[0] ?? '') : `${labels.slice(0, -1).join(', ')} and ${labels[labels.length - 1]}`;
}
