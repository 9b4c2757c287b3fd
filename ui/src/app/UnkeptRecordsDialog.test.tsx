import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { UnkeptRecordsDialog } from './UnkeptRecordsDialog';

const disk = { folder: '/d', freeMiB: 0, neededMiB: 32 };

describe('"Disk Full" at the close', () => {
  it.each([
    ['every value kept', [], null],
    ['one value not kept', ['draft'], 'Velms could not keep this value to write it again, and it is lost if it closes before there is room: draft.'],
    ['two values not kept', ['draft', 'order'], 'Velms could not keep these values to write them again, and they are lost if it closes before there is room: draft, order.'],
    ['names and more not kept', ['draft'], 'Velms could not keep these values to write them again, and they are lost if it closes before there is room: draft, and 3 more.', 3],
    ['only unnamed ones not kept', [], 'Velms could not keep these values to write them again, and they are lost if it closes before there is room: 2 values.', 2],
    ['a long name', ['k'.repeat(100)], `Velms could not keep this value to write it again, and it is lost if it closes before there is room: ${'k'.repeat(60)}….`],
  ])('with %s names what is lost, and has the focus on Cancel', (_, lostValues, told, lostUnnamed = 0) => {
    render(<UnkeptRecordsDialog what={{ records: 0, disk, lostValues, lostUnnamed }} onQuit={() => undefined} onCancel={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: 'Disk Full' });
    expect(dialog.querySelector('[data-field="lost-values"]')?.textContent ?? null).toBe(told);
    expect(within(dialog).getByText(/once there is room, Velms writes those values again as it closes/)).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
  });
});
