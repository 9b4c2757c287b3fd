import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeReply } from '../shell/fakeBridge';
import { SettingsContext } from '../shell/settingsSections';
import { GoogleTtsSection, GoogleTtsState } from './GoogleTtsSection';

function mount(replies: Record<string, FakeReply | FakeReply[]>) {
  const fake = installFakeBridge({ replies, fallback: { result: null } });
  useAuthStore.getState().login('ada', '/data/ada', 'pw');
  const notice = vi.fn();
  render(
    <SettingsContext.Provider value={{ showNotice: notice, selectedVelmId: null }}>
      <GoogleTtsState>
        <GoogleTtsSection />
      </GoogleTtsState>
    </SettingsContext.Provider>,
  );
  return { fake, notice };
}

const field = () => screen.getByPlaceholderText('C:/path/to/your-service-account-key.json') as HTMLInputElement;

describe('Google Cloud TTS section', () => {
  it.each([
    ['a stored path', { path: 'C:/keys/sa.json' }, 'C:/keys/sa.json'],
    ['no path', { path: null }, ''],
  ])('shows Loading... and then %s', async (_name, reply, shown) => {
    mount({ get_google_tts_path: { result: reply, delayMs: 30 } });
    expect(screen.getByText('Loading...')).toBeTruthy();
    await waitFor(() => expect(field().value).toBe(shown));
  });

  it('saves as typed, spaces only as "none"; Clear stores "none" and empties the field', async () => {
    const { fake, notice } = mount({ get_google_tts_path: { result: { path: '/k.json' } }, set_google_tts_path: { result: { success: true, path: null, error: null } } });
    await waitFor(() => expect(field().value).toBe('/k.json'));
    fireEvent.change(field(), { target: { value: '  /my key.json  ' } });
    fireEvent.click(screen.getByText('Save Path'));
    await waitFor(() => expect(notice).toHaveBeenCalledWith('Google TTS credentials path saved'));
    fireEvent.change(field(), { target: { value: '   ' } });
    fireEvent.click(screen.getByText('Save Path'));
    await waitFor(() => expect(fake.callsOf('set_google_tts_path')).toHaveLength(2));
    fireEvent.change(field(), { target: { value: '/other.json' } });
    fireEvent.click(screen.getByText('Clear'));
    expect(field().value).toBe('');
    await waitFor(() => expect(fake.callsOf('set_google_tts_path')).toHaveLength(3));
    expect(fake.callsOf('set_google_tts_path').map((c) => c.args.path)).toEqual(['  /my key.json  ', 'none', 'none']);
    expect((screen.getByText('Clear') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a refused save shows the reply error and puts the field back; a failed one shows the failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { fake, notice } = mount({
      get_google_tts_path: { result: { path: '/k.json' } },
      set_google_tts_path: [{ result: { success: false, path: null, error: 'File not found' } }, { error: 'Sidecar not ready' }],
    });
    await waitFor(() => expect(field().value).toBe('/k.json'));
    fireEvent.click(screen.getByText('Clear'));
    await waitFor(() => expect(notice).toHaveBeenCalledWith('Error saving path: File not found', 'error'));
    expect(field().value).toBe('/k.json');
    fireEvent.click(screen.getByText('Save Path'));
    await waitFor(() => expect(notice).toHaveBeenCalledWith('Error saving path: Sidecar not ready', 'error'));
    expect(notice).not.toHaveBeenCalledWith('Google TTS credentials path saved');
    expect(fake.callsOf('set_google_tts_path')).toHaveLength(2);
  });

  it('a failed load leaves the field empty and usable; the console link goes through the opener', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { fake } = mount({ get_google_tts_path: { error: 'down' } });
    await waitFor(() => expect(field().value).toBe(''));
    fireEvent.click(screen.getByText('Google Cloud Console'));
    await waitFor(() => expect(fake.callsOf('open_external_url')).toHaveLength(1));
    expect(String(fake.callsOf('open_external_url')[0].args.url)).toMatch(/^https:\/\/console\.cloud\.google\.com\//);
  });
});
