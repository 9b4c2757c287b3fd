import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge } from '../../shell/fakeBridge';
import { useFeatureApi } from '../../shell/featureApis';
import { useVoiceLibrary, VoiceLibraryProvider } from './VoiceLibraryProvider';

function Names() {
  const library = useFeatureApi('voice-library');
  const { refreshVoiceLibrary } = useVoiceLibrary();
  return (
    <button type="button" onClick={() => void refreshVoiceLibrary()}>
      {Object.values(library).map((v) => v.name).join(',') || 'none'}
    </button>
  );
}

describe('VoiceLibraryProvider', () => {
  it('loads for the signed-in user only, keeps the map on replies without a library, drops a departed user\'s reply', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    let release: (v: unknown) => void = () => undefined;
    const fake = installFakeBridge({
      handlers: {
        get_voice_library: (a) =>
          a.userId === 'ada'
            ? { success: true, voice_library: { v1: { name: 'Ada voice', voice_type: 'designed' } } }
            : new Promise((r) => (release = r)),
      },
    });
    render(
      <VoiceLibraryProvider>
        <Names />
      </VoiceLibraryProvider>,
    );
    expect(fake.callsOf('get_voice_library')).toHaveLength(0);
    act(() => useAuthStore.getState().login('ada', '/d', 'pw'));
    expect(await screen.findByText('Ada voice')).toBeTruthy();
    fake.setHandler('get_voice_library', () => ({ success: true }));
    act(() => screen.getByText('Ada voice').click());
    await waitFor(() => expect(fake.callsOf('get_voice_library')).toHaveLength(2));
    expect(screen.getByText('Ada voice')).toBeTruthy();
    // Another user: a slow load, and the first user back before it answers.
    fake.setHandler('get_voice_library', (a) => (a.userId === 'bo' ? new Promise((r) => (release = r)) : { success: true, voice_library: {} }));
    act(() => useAuthStore.getState().login('bo', '/d', 'pw'));
    expect(await screen.findByText('none')).toBeTruthy();
    act(() => useAuthStore.getState().login('ada', '/d', 'pw'));
    await act(async () => release({ success: true, voice_library: { b: { name: 'Bo voice', voice_type: 'cloned' } } }));
    expect(screen.queryByText('Bo voice')).toBeNull();
  });

  it('outside the provider useVoiceLibrary throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Names />)).toThrow('useVoiceLibrary must be used within a VoiceLibraryProvider');
  });
});
