// The built-in skill catalogue's names, for screens outside the skills feature: the skills feature
// registers its lookup, the others ask through here.

type NameLookup = (id: string) => string | undefined;

let lookup: NameLookup = () => undefined;

export function registerSkillNames(fn: NameLookup): void {
  lookup = fn;
}

/** The catalogue's name of a skill or category id, or undefined when the catalogue lacks it. */
export function catalogueSkillName(id: string): string | undefined {
  return lookup(id);
}
