object LargeFontSplash: TLargeFontSplash
  Left = 348
  Top = 139
  BorderStyle = bsNone
  Caption = '澄岚软件'
  ClientHeight = 206
  ClientWidth = 306
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -22
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 307
    Height = 207
    Picture.Jpeg = 'SPLASHJPG'
  end
  object lbView: TLabel
    Left = 16
    Top = 152
    Width = 189
    Height = 15
    Caption = '系统正在初始化，请稍候...'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWhite
    Font.Height = -15
    Font.Name = '宋体'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object Label1: TLabel
    Left = 200
    Top = 24
    Width = 60
    Height = 15
    Caption = '澄岚软件'
    Font.Charset = GB2312_CHARSET
    Font.Color = clFuchsia
    Font.Height = -15
    Font.Name = '宋体'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object Image2: TImage
    Left = 264
    Top = 8
    Width = 33
    Height = 33
    Picture.Icon = 'MAINICON'
  end
end
