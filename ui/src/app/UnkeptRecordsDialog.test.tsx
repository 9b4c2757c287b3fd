import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { UnkeptRecordsDialog } from './UnkeptRecordsDialog';

const disk = { folder: '/d', freeMiB: 0, neededMiB: 32 };

describe('"Disk Full" at the close', () => {
  it.each([
    ['every value kept', [], null],
    ['one value not kept', ['draft'], 'Velms could not keep this value to write it again, and it is lost if it closes before there is room: draft.'],
    ['two values not kept', ['draft', 'order'], 'Velms could not keep these values to write them again, and they are lost if it closes before there is room: draft, order.'],
  ])('with %s names what is lost, and has the focus on Cancel', (_, lostValues, told) => {
    render(<UnkeptRecordsDialog what={{ records: 0, disk, lostValues }} onQuit={() => undefined} onCancel={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: 'Disk Full' });
    expect(dialog.querySelector('[data-field="lost-values"]')?.textContent ?? null).toBe(told);
    expect(within(dialog).getByText(/once there is room, Velms writes those values again as it closes/)).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
  });
});
