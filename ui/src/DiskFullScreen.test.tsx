import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from './shell/fakeBridge';
import { Root } from './root';

afterEach(() => {
  delete (window as { __VELMS_DISK_FULL__?: unknown }).__VELMS_DISK_FULL__;
});

describe('a start on a disk too full to keep the data', () => {
  it('shows what to free and starts nothing else', async () => {
    const fake = installFakeBridge({ replies: { force_exit: { pending: true } } });
    (window as { __VELMS_DISK_FULL__?: unknown }).__VELMS_DISK_FULL__ = { folder: '/home/ada/.local/share/app.velms.desktop', freeMiB: 2, neededMiB: 32 };
    render(<Root path="/" />);
    const notice = screen.getByRole('alert');
    expect(notice.textContent).toContain('The disk is full');
    expect(notice.textContent).toContain('only 2 MB are free on the disk that holds its data, and it needs at least 32 MB');
    expect(notice.textContent).toContain('Free at least 30 MB on the disk that holds /home/ada/.local/share/app.velms.desktop');
    screen.getByRole('button', { name: 'Quit Velms' }).click();
    await Promise.resolve();
    // The command that ends the program (the process plugin's exit is granted to no window).
    expect(fake.calls).toEqual([{ name: 'force_exit', args: {} }]);
  });

  it('is not shown when the shell found room', async () => {
    installFakeBridge({ replies: { check_first_run: { pending: true } } });
    render(<Root path="/" />);
    expect(await screen.findByText('Starting Velms...')).toBeTruthy();
    expect(screen.queryByText('The disk is full')).toBeNull();
  });
});
