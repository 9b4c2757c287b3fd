export { ChatInterface, type ChatInterfaceProps } from './ChatInterface';
export { GroupChat, type GroupChatProps } from './group/GroupChat';
