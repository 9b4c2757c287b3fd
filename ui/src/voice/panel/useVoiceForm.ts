// The creation form's state and its actions: previewing the form's voice, saving it to the
// library, and the clone sample's capture (cloneSample.ts).
import { useMemo, useState } from 'react';
import { command, type CommandArgs } from '../../shell/commands';
import { recordCloneSample, uploadCloneSample, type CloneSink } from './cloneSample';
import { playPreview } from './preview';

export type VoiceMode = 'preset' | 'design' | 'clone';

export const FORM_PREVIEW_TEXT = 'Hello! This is a preview of your selected voice.';

export interface VoiceFormActions {
  /** Shows an error in the panel's banner (null clears it). */
  setError(text: string | null): void;
  /** Reloads the library after a save. */
  refresh(): Promise<void>;
}

export function useVoiceForm(userId: string | null, actions: VoiceFormActions) {
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<VoiceMode>('preset');
  const [name, setName] = useState('');
  const [language, setLanguage] = useState('en');
  const [designPrompt, setDesignPrompt] = useState('');
  const [presetVoice, setPresetVoice] = useState('Vivian');
  const [cloneAudioPath, setCloneAudioPath] = useState('');
  const [transcript, setTranscript] = useState('');
  const [capturing, setCapturing] = useState(false);
  const [countdown, setCountdown] = useState<number | null>(null);
  const [captured, setCaptured] = useState(false);
  const [transcribing, setTranscribing] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [saving, setSaving] = useState(false);

  const sink: CloneSink = useMemo(
    () => ({
      setCapturing,
      setCountdown,
      setCaptured,
      setCloneAudioPath,
      setTranscript,
      setTranscribing,
      setWarning,
      setError: actions.setError,
    }),
    [actions.setError],
  );

  const preview = async () => {
    if (!userId) return;
    setPreviewing(true);
    const args: CommandArgs<'preview_voice'> = { userId, text: FORM_PREVIEW_TEXT, voiceType: mode, language };
    if (mode === 'design') args.designPrompt = designPrompt;
    if (mode === 'clone') {
      args.cloneAudioPath = cloneAudioPath;
      args.cloneAudioText = transcript;
    }
    if (mode === 'preset') args.presetVoice = presetVoice;
    try {
      const reply = await command('preview_voice', args);
      await playPreview(reply, actions.setError);
    } catch (error) {
      actions.setError(error instanceof Error ? error.message : 'Failed to preview voice');
    } finally {
      setPreviewing(false);
    }
  };

  const save = async () => {
    if (!userId) return;
    if (!name.trim()) {
      actions.setError('Please enter a name for your voice');
      return;
    }
    setSaving(true);
    const args: CommandArgs<'add_voice_to_library'> = {
      userId,
      name,
      voiceType: mode === 'clone' ? 'cloned' : 'designed',
      language,
    };
    if (mode === 'design') args.designPrompt = designPrompt;
    if (mode === 'clone') {
      args.cloneAudioPath = cloneAudioPath;
      args.cloneAudioText = transcript;
    }
    try {
      const reply = await command('add_voice_to_library', args);
      if (reply?.success === true) {
        console.log('[VoiceSettingsPanel] Refreshing voice library via context');
        await actions.refresh();
        setOpen(false);
        setName('');
        setDesignPrompt('');
        setCloneAudioPath('');
        setTranscript('');
      } else {
        actions.setError(typeof reply?.error === 'string' && reply.error ? reply.error : 'Failed to save voice');
      }
    } catch (error) {
      actions.setError(error instanceof Error ? error.message : 'Failed to save voice');
    } finally {
      setSaving(false);
    }
  };

  const record = () => {
    if (userId) void recordCloneSample(userId, language, transcript, sink);
  };
  const upload = (file: Blob) => {
    if (userId) void uploadCloneSample(userId, file, sink);
  };

  return {
    open, setOpen, mode, setMode, name, setName, language, setLanguage, designPrompt, setDesignPrompt,
    presetVoice, setPresetVoice, cloneAudioPath, transcript, setTranscript, capturing, countdown, captured,
    transcribing, warning, previewing, saving, preview, save, record, upload,
  };
}

export type VoiceForm = ReturnType<typeof useVoiceForm>;
