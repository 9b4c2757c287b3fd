import { COUNTED_BLOCK_TYPES, localDateTime } from '../systemState/format';

export function blockTime(value: number | undefined | null): string {
  return typeof value === 'number' ? localDateTime(value) : 'No timestamp';
}

export const TYPE_CLASS = (type: string | null | undefined): string =>
  COUNTED_BLOCK_TYPES.includes(type ?? '') ? `bt-${type}` : 'bt-other';
