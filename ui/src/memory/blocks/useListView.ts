// How the Blocks tab's lists are shown: pages, newest or oldest first, the long-term search and
// type filter, and which cards are open.
import { useCallback, useState } from 'react';
import { PAGE } from './useBlockBrowser';

export function useListView() {
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState('all');
  const [sessionPage, setSessionPage] = useState(PAGE);
  const [permanentPage, setPermanentPage] = useState(PAGE);
  const [shortNewest, setShortNewest] = useState(true);
  const [longNewest, setLongNewest] = useState(true);
  const [openCards, setOpenCards] = useState<Record<string, boolean>>({});
  const [previewShown, setPreviewShown] = useState(true);
  const toggleCard = (k: string) => setOpenCards((o) => ({ ...o, [k]: !o[k] }));
  /** Both lists back to their first page. */
  const firstPages = useCallback(() => {
    setSessionPage(PAGE);
    setPermanentPage(PAGE);
  }, []);
  return {
    search,
    setSearch,
    filter,
    setFilter,
    sessionPage,
    setSessionPage,
    permanentPage,
    setPermanentPage,
    shortNewest,
    setShortNewest,
    longNewest,
    setLongNewest,
    openCards,
    toggleCard,
    previewShown,
    setPreviewShown,
    firstPages,
  };
}

export type ListView = ReturnType<typeof useListView>;
