// The least page that React makes: one counter button. The start-up bench shows it in its bare
// WebKit window, as the floor of what the interface's framework costs before any screen of ours.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';

function Counter() {
  const [count, setCount] = useState(0);
  return (
    <main>
      <p>floor</p>
      <button type="button" onClick={() => setCount(count + 1)}>
        {count}
      </button>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Counter />);
