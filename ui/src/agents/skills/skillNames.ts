// The built-in skill catalogue's names, for screens of other features:
// featureApi('skill-names')?.(id) is the catalogue's name of a skill or category id, or undefined
// when the catalogue lacks it (or the skills feature is not there).
import { registerFeatureApi } from '../../shell/featureApis';
import { catalogueName } from './skillTree';

export type SkillNameLookup = (id: string) => string | undefined;

declare module '../../shell/featureApis' {
  interface FeatureApis {
    'skill-names': SkillNameLookup;
  }
}

export function registerSkillNames(): () => void {
  return registerFeatureApi('skill-names', catalogueName);
}
