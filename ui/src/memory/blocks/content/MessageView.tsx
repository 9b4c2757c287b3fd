import { first, str, type Obj } from './values';

export function MessageView({ c }: { c: Obj }) {
  const message = str(first(c, 'message_body', 'user_message', 'message'));
  const reply = str(first(c, 'response', 'velm_response'));
  const type = str(c.message_type);
  return (
    <div className="bc-message">
      {message && (
        <div className="bc-turn bc-turn-user">
          <div className="bc-label">{type === 'human_to_velm' ? 'User' : 'Message'}</div>
          <div className="bc-text">{message}</div>
        </div>
      )}
      {reply && (
        <div className="bc-turn bc-turn-velm">
          <div className="bc-label">Velm</div>
          <div className="bc-text">{reply}</div>
        </div>
      )}
      {type && (
        <div className="muted small">
          Type: {type}
          {c.conversation_id ? ` | Conversation: ${str(c.conversation_id)}` : ''}
        </div>
      )}
    </div>
  );
}
