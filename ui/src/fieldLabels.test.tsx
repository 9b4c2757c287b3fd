// Every field on the screens where a user types carries a visible label tied to it: a <label> for
// it (around it or naming its id) or an element it names through aria-labelledby, holding text of
// its own and not hidden. A placeholder, a title or an aria-label alone is not a visible name.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CelebrationProvider } from './agents/celebrations/CelebrationProvider';
import { initialForm } from './agents/create/createState';
import { AppearanceStep } from './agents/create/steps/AppearanceStep';
import { DashboardPane } from './agents/DashboardPane';
import { ChatInterface } from './conversations/ChatInterface';
import EmojiPicker from './conversations/EmojiPicker';
import { GroupChat } from './conversations/group/GroupChat';
import { ChatPanel } from './games/board/SidePanels';
import { BlockBrowser } from './memory/BlockBrowser';
import { InputBar } from './peers/P2PParts';
import { SettingsTab } from './preferences/SettingsTab';
import { DiscoverList } from './relationships/connect/DiscoverList';
import { configureRegistry, resetRegistrySettings } from './relationships/connect/registry';
import { AudioContext } from './shell/audio';
import { useAuthStore } from './shell/AuthStore';
import { installFakeBridge } from './shell/fakeBridge';
import { useVelmStore } from './shell/VelmStore';
import { fakeAudio, velm } from './test/fixtures';
import { VoiceLibraryProvider } from './voice/library/VoiceLibraryProvider';
import { CardWallet } from './wallet/balance/CardWallet';
import './features';

const FIELDS = 'input:not([type="hidden"]), textarea, select';

/** The text an element shows itself, without what the fields inside it hold. */
function ownText(el: Element): string {
  const copy = el.cloneNode(true) as Element;
  copy.querySelectorAll(FIELDS).forEach((f) => f.remove());
  return (copy.textContent ?? '').trim();
}

function hidden(el: Element): boolean {
  for (let at: Element | null = el; at; at = at.parentElement) {
    if (at.hasAttribute('hidden') || at.getAttribute('aria-hidden') === 'true') return true;
    const style = getComputedStyle(at);
    if (style.display === 'none' || style.visibility === 'hidden') return true;
  }
  return false;
}

/** Each field of `root` without a visible label, named by its placeholder (or its kind). */
function unlabelledFields(root: ParentNode): string[] {
  return [...root.querySelectorAll<HTMLInputElement>(FIELDS)]
    .filter((field) => !hidden(field))
    .filter((field) => {
      const names: Element[] = [...(field.labels ?? [])];
      for (const id of (field.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean)) {
        const el = document.getElementById(id);
        if (el) names.push(el);
      }
      return !names.some((name) => ownText(name) !== '' && !hidden(name));
    })
    .map((field) => `${field.tagName.toLowerCase()} "${field.getAttribute('placeholder') ?? field.getAttribute('type') ?? ''}"`);
}

const NOVA = velm('nova', { wallet_address: 'bitcoincash:pnova', commitment: 'c-nova', tts_enabled: false });
const ORION = velm('orion', { tts_enabled: false });
const audio = fakeAudio();
const Audio = ({ children }: { children: ReactNode }) => <AudioContext.Provider value={audio}>{children}</AudioContext.Provider>;
const WALLET = { get_wallet_info: () => ({ success: true, balance_sats: 5000 }) };
const field = (placeholder: string) => screen.findByPlaceholderText(placeholder);

interface Screen {
  name: string;
  /** Draws the screen and opens what shows its fields. */
  show: () => Promise<void>;
  /** Placeholders of fields the screen must show (the case looks at the right state). */
  shows: string[];
}

const SCREENS: Screen[] = [
  {
    name: "the Dashboard, with Sweep All and a card's colour editor open",
    shows: ['Search velms...', 'bitcoincash:q...', '#00ff88'],
    show: async () => {
      installFakeBridge({ handlers: WALLET, fallback: { result: { success: true } } });
      useVelmStore.setState({ velms: [NOVA, ORION], loadedFor: 'ada' });
      // Without a provider the chain cache does nothing.
      render(<DashboardPane />);
      const sweepAll = (await screen.findByText('↓ Sweep All')).closest('button')!;
      await waitFor(() => expect(sweepAll.disabled).toBe(false));
      fireEvent.click(sweepAll);
      await field('bitcoincash:q...');
      fireEvent.click(screen.getAllByTitle('Edit color')[0]);
      await field('#00ff88');
    },
  },
  {
    name: "a velm card's wallet, with Sweep Funds open",
    shows: ['bitcoincash:q...'],
    show: async () => {
      installFakeBridge({ handlers: WALLET });
      render(<CardWallet velm={NOVA} shown userId="ada" password="secret" />);
      const sweep = (await screen.findByText('↓ Sweep Funds')).closest('button')!;
      await waitFor(() => expect(sweep.disabled).toBe(false));
      fireEvent.click(sweep);
      await field('bitcoincash:q...');
    },
  },
  {
    name: 'the Discover list',
    shows: ['Search Velms...'],
    show: async () => {
      installFakeBridge({});
      // A registry that does not answer: the list stands empty, with its search.
      configureRegistry({ url: 'http://127.0.0.1:9/.well-known/bitcoin-cash-metadata-registry.json', categoryId: 'cd'.repeat(32) });
      render(<DiscoverList onSendIntroduction={() => undefined} onlineVelms={[]} existingConnections={[]} ownCommitment="c-nova" loading={false} velmId="nova" />);
      await field('Search Velms...');
    },
  },
  {
    name: 'the Blocks tab, with Long-term Memory open',
    shows: ['Search blocks...'],
    show: async () => {
      const block = { block_number: 0, block_type: 'GENESIS', timestamp: 1700000000, block_hash: 'h0', content: {} };
      installFakeBridge({ replies: { get_velm_blocks: { result: { success: true, session_blocks: [], permanent_blocks: [block] } } } });
      render(<BlockBrowser selectedVelms={[NOVA]} userId="ada" password="secret" isActive onReload={() => undefined} />);
      fireEvent.click(await screen.findByRole('button', { name: /Long-term Memory/ }));
      await field('Search blocks...');
    },
  },
  {
    name: 'the Game Chat',
    shows: ['Trash talk...'],
    show: async () => {
      render(<ChatPanel gameMode="human-vs-velm" messages={[]} whitePlayer={{}} blackPlayer={{}} onSendChat={async () => undefined} />);
      await field('Trash talk...');
    },
  },
  {
    name: 'the chat with one velm',
    shows: ['Message Nova...'],
    show: async () => {
      installFakeBridge({ fallback: { result: { success: true } } });
      render(
        <Audio>
          <ChatInterface selectedVelms={[NOVA]} velms={[NOVA]} onModelChange={() => undefined} />
        </Audio>,
      );
      await field('Message Nova...');
    },
  },
  {
    name: 'the group chat',
    shows: ['Message Nova & Orion...'],
    show: async () => {
      installFakeBridge({ fallback: { result: null } });
      render(
        <Audio>
          <GroupChat selectedVelms={[NOVA, ORION]} velms={[NOVA, ORION]} />
        </Audio>,
      );
      await field('Message Nova & Orion...');
    },
  },
  {
    name: "the chat's emoji picker",
    shows: ['Search emoji...'],
    show: async () => {
      render(<EmojiPicker onPick={() => undefined} onClose={() => undefined} />);
      await field('Search emoji...');
    },
  },
  {
    name: "the create dialog's appearance step",
    shows: ['#00ff88'],
    show: async () => {
      render(<AppearanceStep form={initialForm()} change={() => undefined} fieldErrors={{}} onChooseAvatar={() => undefined} pinata pinataChecking={false} />);
      await field('#00ff88');
    },
  },
  {
    name: 'the Settings tab, every section open',
    shows: ['C:/path/to/your-service-account-key.json', 'sk-...'],
    show: async () => {
      installFakeBridge({ replies: { get_google_tts_path: { result: { path: null } } }, fallback: { result: { success: true } } });
      render(
        <Audio>
          <VoiceLibraryProvider>
            <CelebrationProvider>
              <SettingsTab selectedVelmId={null} />
            </CelebrationProvider>
          </VoiceLibraryProvider>
        </Audio>,
      );
      for (const section of document.querySelectorAll<HTMLElement>('[data-section]')) fireEvent.click(section.querySelector('button')!);
      await field('C:/path/to/your-service-account-key.json');
    },
  },
  {
    name: 'the peer message box',
    shows: ['Type to join the conversation...'],
    show: async () => {
      render(
        <InputBar
          value=""
          onChange={() => undefined}
          files={[]}
          onRemoveFile={() => undefined}
          onAttach={() => undefined}
          placeholder="Type to join the conversation..."
          processing={false}
          going={false}
          hasConversation
          running
          onPause={() => undefined}
          onResume={() => undefined}
          onSubmit={() => undefined}
          onSubmitLine={() => undefined}
          listening={false}
          onToggleSpeech={() => undefined}
        />,
      );
      await field('Type to join the conversation...');
    },
  },
];

describe('every field has a visible label', () => {
  beforeEach(() => {
    useAuthStore.getState().login('ada', '/data/ada', 'secret');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });
  afterEach(() => {
    resetRegistrySettings();
    vi.restoreAllMocks();
  });

  it.each(SCREENS.map((s) => [s.name, s] as const))('%s', async (_, s) => {
    await s.show();
    for (const placeholder of s.shows) expect(screen.getAllByPlaceholderText(placeholder).length).toBeGreaterThan(0);
    expect(unlabelledFields(document.body)).toEqual([]);
  });

  it('finds a field named only by its placeholder, its title or its aria-label, or by a hidden or empty label', () => {
    render(
      <div>
        <input placeholder="only a placeholder" />
        <input title="only a title" aria-label="only an aria-label" />
        <label htmlFor="a" hidden>
          Hidden
        </label>
        <input id="a" placeholder="hidden label" />
        <label>
          <input placeholder="empty label" />
        </label>
        <span id="b" />
        <textarea aria-labelledby="b" placeholder="names an empty element" />
        <label htmlFor="c">Shown</label>
        <select id="c" />
        <label>
          Around it <input placeholder="wrapped" />
        </label>
        <span id="d">Named</span>
        <textarea aria-labelledby="d" />
        <input type="hidden" />
      </div>,
    );
    expect(unlabelledFields(document.body)).toEqual([
      'input "only a placeholder"',
      'input ""',
      'input "hidden label"',
      'input "empty label"',
      'textarea "names an empty element"',
    ]);
  });
});
