import { describe, expect, it } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { keepIpfsRestore, useKeptRestoreForms } from './keptRestoreForms';

describe('the kept restore forms', () => {
  it('last through the sign-in screen and end at a sign-out', () => {
    keepIpfsRestore({ jwt: 'pinata-key', oldPassword: 'old', password: 'new', confirm: 'new' });
    useAuthStore.getState().lock();
    expect(useKeptRestoreForms.getState().ipfs.jwt).toBe('pinata-key');

    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    expect(useKeptRestoreForms.getState().ipfs.password).toBe('new');

    useAuthStore.getState().logout();
    expect(useKeptRestoreForms.getState().ipfs).toEqual({ jwt: '', oldPassword: '', password: '', confirm: '', scanned: [] });
    expect(useKeptRestoreForms.getState().file.oldPassword).toBe('');
  });
});
